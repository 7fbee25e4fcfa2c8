#include "program_restart_command_line.h"

#include "wide_text.h"

namespace shell::windows {
namespace {

// Backslashes are literal except before a quote, where each pair stands for one; so a run
// of them is doubled before a quote (the argument's own or the closing one).
void append_quoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

std::expected<std::wstring, std::string> command_line_for(const std::vector<std::string>& arguments) {
    std::wstring line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.find('\0') != std::string::npos)
            return std::unexpected("an argument holds a NUL character, which a command line cannot carry");
        const std::wstring wide = to_wide(argument);
        if (i == 0) {
            if (wide.find(L'"') != std::wstring::npos)
                return std::unexpected("the program path " + argument + " holds a quote");
            line += L'"' + wide + L'"';
        } else {
            line += L' ';
            append_quoted(line, wide);
        }
    }
    return line;
}

}  // namespace shell::windows
