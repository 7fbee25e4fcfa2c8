// Prints the list of folders the launcher writes, for the environment it is given: one line
// each, "<check>\t<path>\t<writer>", with "-" for a folder not written there.
#include <cstdio>

#include "shell/platform/written_folders.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: written_folders_probe <identifier>\n", stderr);
        return 2;
    }
    for (const auto& folder : shell::written_folders(argv[1])) {
        const char* check = folder.check == shell::FolderCheck::Start ? "start" : "where-used";
        std::printf("%s\t%s\t%.*s\n", check, folder.path ? folder.path->c_str() : "-",
                    static_cast<int>(folder.writer.size()), folder.writer.data());
    }
    return 0;
}
