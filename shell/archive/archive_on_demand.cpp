// The libarchive functions the update install uses, each loading the library the first time
// one of them is called, so that a start never loads libarchive and its libraries before an
// update is really installed. Linked in place of libarchive itself. archive_read_new reports
// a missing library (no reader); the others are called only with its reader.
#include <archive.h>
#include <archive_entry.h>

#include "shell/on_demand.h"

namespace {

constexpr char kArchive[] = "libarchive.so.13";

template <auto Declared>
auto library_function(const char* name) {
    return shell::on_demand::function<kArchive, Declared>(name);
}

}  // namespace

extern "C" {

struct archive* archive_read_new(void) {
    if (!shell::on_demand::library<kArchive>()) return nullptr;
    return library_function<&::archive_read_new>("archive_read_new")();
}

int archive_read_support_filter_gzip(struct archive* reader) {
    return library_function<&::archive_read_support_filter_gzip>("archive_read_support_filter_gzip")(reader);
}

int archive_read_support_format_tar(struct archive* reader) {
    return library_function<&::archive_read_support_format_tar>("archive_read_support_format_tar")(reader);
}

int archive_read_open_memory(struct archive* reader, const void* buffer, size_t size) {
    return library_function<&::archive_read_open_memory>("archive_read_open_memory")(reader, buffer, size);
}

int archive_filter_count(struct archive* reader) {
    return library_function<&::archive_filter_count>("archive_filter_count")(reader);
}

int archive_filter_code(struct archive* reader, int filter) {
    return library_function<&::archive_filter_code>("archive_filter_code")(reader, filter);
}

int archive_read_next_header(struct archive* reader, struct archive_entry** entry) {
    return library_function<&::archive_read_next_header>("archive_read_next_header")(reader, entry);
}

int archive_read_data_block(struct archive* reader, const void** buffer, size_t* size, la_int64_t* offset) {
    return library_function<&::archive_read_data_block>("archive_read_data_block")(reader, buffer, size, offset);
}

const char* archive_error_string(struct archive* reader) {
    return library_function<&::archive_error_string>("archive_error_string")(reader);
}

int archive_read_free(struct archive* reader) {
    return library_function<&::archive_read_free>("archive_read_free")(reader);
}

__LA_MODE_T archive_entry_filetype(struct archive_entry* entry) {
    return library_function<&::archive_entry_filetype>("archive_entry_filetype")(entry);
}

__LA_MODE_T archive_entry_perm(struct archive_entry* entry) {
    return library_function<&::archive_entry_perm>("archive_entry_perm")(entry);
}

la_int64_t archive_entry_size(struct archive_entry* entry) {
    return library_function<&::archive_entry_size>("archive_entry_size")(entry);
}

const char* archive_entry_pathname(struct archive_entry* entry) {
    return library_function<&::archive_entry_pathname>("archive_entry_pathname")(entry);
}

const char* archive_entry_hardlink(struct archive_entry* entry) {
    return library_function<&::archive_entry_hardlink>("archive_entry_hardlink")(entry);
}

const char* archive_entry_symlink(struct archive_entry* entry) {
    return library_function<&::archive_entry_symlink>("archive_entry_symlink")(entry);
}

}  // extern "C"
