// A small program the Win32 tests start as a child: a stand-in for the core (it takes the
// core's "run -c CONFIG" arguments and follows what the document asks), and a way to see how
// the C runtime splits a command line.
//
//   test_child run -c CONFIG   follows CONFIG, one command a line:
//                                "report PATH"  writes its arguments and working folder to PATH
//                                "wait NAME"    waits for the named event
//                                "sleep"        waits until it is ended
//                                "exit N"       ends with code N
//   test_child echo-args FILE ARG...  writes each ARG to FILE, each ended by a NUL (UTF-16)
//   test_child sleep                  waits until it is ended

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::wstring &path, const std::wstring &text)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const DWORD bytes = DWORD(text.size() * sizeof(wchar_t));
    const bool ok = WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
    CloseHandle(file);
    return ok;
}

std::wstring readUtf8File(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string bytes(64 * 1024, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(std::size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text.data(), size);
    return text;
}

int follow(const std::wstring &document, int argc, wchar_t **argv)
{
    std::size_t start = 0;
    while (start < document.size()) {
        std::size_t end = document.find(L'\n', start);
        if (end == std::wstring::npos)
            end = document.size();
        std::wstring line = document.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        const std::size_t space = line.find(L' ');
        const std::wstring command = line.substr(0, space);
        const std::wstring argument = space == std::wstring::npos ? std::wstring() : line.substr(space + 1);
        if (command == L"report") {
            std::wstring text;
            for (int i = 0; i < argc; ++i)
                text += std::wstring(argv[i]) + L'\0';
            wchar_t folder[MAX_PATH * 2] = {};
            GetCurrentDirectoryW(MAX_PATH * 2, folder);
            text += std::wstring(folder) + L'\0';
            if (!writeFile(argument, text))
                return 40;
        } else if (command == L"wait") {
            HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, argument.c_str());
            if (!event)
                return 41;
            WaitForSingleObject(event, INFINITE);
            CloseHandle(event);
        } else if (command == L"sleep") {
            Sleep(INFINITE);
        } else if (command == L"exit") {
            return int(std::wcstol(argument.c_str(), nullptr, 10));
        } else if (!command.empty()) {
            return 42;
        }
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"run" && argc == 4 && std::wstring(argv[2]) == L"-c")
        return follow(readUtf8File(argv[3]), argc, argv);
    if (mode == L"echo-args" && argc >= 3) {
        std::wstring text;
        for (int i = 3; i < argc; ++i)
            text += std::wstring(argv[i]) + L'\0';
        return writeFile(argv[2], text) ? 0 : 43;
    }
    if (mode == L"sleep") {
        Sleep(INFINITE);
        return 0;
    }
    return 44;
}
