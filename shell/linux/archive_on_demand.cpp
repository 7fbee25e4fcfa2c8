// The libarchive functions the updater's install uses, each loading the library the first
// time one of them is called: only an install needs it, so no start loads it at exec.
// Linked in place of libarchive itself.
#include <archive.h>
#include <archive_entry.h>

#include "shell/on_demand_library.h"

namespace {

// Passed by address as a template argument, so every wrapper below loads from, and looks up in,
// the one library this soname names.
constexpr const char* kArchiveLibrary = "libarchive.so.13";

// Loads the library on first use and returns its handle; callers here only test whether it is
// non-null.
void* archive_library() { return shell::on_demand_library<&kArchiveLibrary>(); }

// Declared is the address of archive.h's own declaration, which gives the type that the symbol
// found under name is called as; each wrapper forwards its arguments unchanged.
template <auto Declared>
auto library_function(const char* name) {
    return shell::on_demand_function<&kArchiveLibrary, Declared>(name);
}

}  // namespace

extern "C" {

// The only wrapper that checks for the library first: when it cannot be loaded, this returns the
// null handle that callers already test for a failed archive_read_new. Every other wrapper takes a
// handle or an entry that only a successful call here leads to, so the library is loaded by then.
struct archive* archive_read_new(void) {
    if (!archive_library()) return nullptr;
    return library_function<&::archive_read_new>("archive_read_new")();
}
// These have the same names and C linkage as libarchive's own functions, so code written against
// archive.h calls them without change.
int archive_read_free(struct archive* a) { return library_function<&::archive_read_free>("archive_read_free")(a); }
int archive_read_support_filter_all(struct archive* a) {
    return library_function<&::archive_read_support_filter_all>("archive_read_support_filter_all")(a);
}
int archive_read_support_format_tar(struct archive* a) {
    return library_function<&::archive_read_support_format_tar>("archive_read_support_format_tar")(a);
}
int archive_read_open_memory(struct archive* a, const void* buff, size_t size) {
    return library_function<&::archive_read_open_memory>("archive_read_open_memory")(a, buff, size);
}
int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
    return library_function<&::archive_read_next_header>("archive_read_next_header")(a, entry);
}
int archive_read_data_block(struct archive* a, const void** buff, size_t* size, la_int64_t* offset) {
    return library_function<&::archive_read_data_block>("archive_read_data_block")(a, buff, size, offset);
}
const char* archive_error_string(struct archive* a) {
    return library_function<&::archive_error_string>("archive_error_string")(a);
}
const char* archive_entry_pathname(struct archive_entry* e) {
    return library_function<&::archive_entry_pathname>("archive_entry_pathname")(e);
}
__LA_MODE_T archive_entry_perm(struct archive_entry* e) {
    return library_function<&::archive_entry_perm>("archive_entry_perm")(e);
}
const char* archive_entry_hardlink(struct archive_entry* e) {
    return library_function<&::archive_entry_hardlink>("archive_entry_hardlink")(e);
}
__LA_MODE_T archive_entry_filetype(struct archive_entry* e) {
    return library_function<&::archive_entry_filetype>("archive_entry_filetype")(e);
}
const char* archive_entry_symlink(struct archive_entry* e) {
    return library_function<&::archive_entry_symlink>("archive_entry_symlink")(e);
}

}  // extern "C"
