// Plays the proxy core and the elevation program in the core channel tests.
//
// As a core ("run -c FILE"): records "<pid> <working directory>" in FILE.pid (or, with
// CORVANA_TEST_CORE_RECORDS set, in that folder under FILE's path with "/" as "_", for a core
// that runs as an account that cannot write beside FILE), then acts on the first word of FILE,
// or in a core document on the words after "behave: " (a node's name):
//   exit N     prints one line and exits with N
//   stubborn   ignores SIGTERM and sleeps
//   lines N    prints "out 1" … "out N" to stdout, "err" to stderr, then sleeps
//   long N     prints one line of N "x" characters, then sleeps
//   (other)    prints "core up" and sleeps
// As an elevator, when started under a name that begins with "fake-pkexec-":
//   …-deny     answers like a dismissed prompt (exit 126)
//   …-refuse   answers like a refused authorisation (exit 127)
//   …-allow    "asks" for a moment, then runs its arguments in its own place
//   …-wait     keeps asking until it is ended

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

[[noreturn]] void sleepForever()
{
    for (;;)
        pause();
}

int runAsElevator(const std::string &mode, int argc, char **argv)
{
    if (mode == "deny") {
        usleep(100 * 1000);
        std::fprintf(stderr, "Error executing command as another user: Request dismissed\n");
        return 126;
    }
    if (mode == "refuse") {
        std::fprintf(stderr, "Error executing command as another user: Not authorized\n");
        return 127;
    }
    if (mode == "wait")
        sleepForever();
    if (mode == "allow" && argc > 1) {
        usleep(300 * 1000);
        execv(argv[1], argv + 1);
        std::fprintf(stderr, "exec failed: %s\n", std::strerror(errno));
        return 127;
    }
    return 2;
}

int runAsCore(const char *config)
{
    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        cwd[0] = '\0';
    {
        std::string record = std::string(config) + ".pid";
        if (const char *records = std::getenv("CORVANA_TEST_CORE_RECORDS")) {
            std::string name = record;
            for (char &c : name)
                c = c == '/' ? '_' : c;
            record = std::string(records) + '/' + name;
        }
        std::ofstream pid(record);
        pid << getpid() << ' ' << cwd << '\n';
    }
    std::ifstream file(config);
    std::stringstream text;
    text << file.rdbuf();
    std::string content = text.str();
    if (const std::size_t marker = content.find("behave: "); marker != std::string::npos)
        content = content.substr(marker + 8, content.find('"', marker) - marker - 8);
    std::istringstream in(content);
    std::string word;
    long number = 0;
    in >> word >> number;
    if (word == "exit") {
        std::printf("core exits with %ld\n", number);
        return int(number);
    }
    if (word == "stubborn") {
        std::signal(SIGTERM, SIG_IGN);
        sleepForever();
    }
    if (word == "lines") {
        for (long i = 1; i <= number; ++i)
            std::printf("out %ld\n", i);
        std::fflush(stdout);
        std::fprintf(stderr, "err\n");
        sleepForever();
    }
    if (word == "long") {
        std::printf("%s\n", std::string(std::size_t(number), 'x').c_str());
        std::fflush(stdout);
        sleepForever();
    }
    std::printf("core up\n");
    std::fflush(stdout);
    sleepForever();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string self = argv[0];
    const std::string name = self.substr(self.find_last_of('/') + 1);
    const std::string prefix = "fake-pkexec-";
    if (name.rfind(prefix, 0) == 0)
        return runAsElevator(name.substr(prefix.size()), argc, argv);
    if (argc == 4 && std::string(argv[1]) == "run" && std::string(argv[2]) == "-c")
        return runAsCore(argv[3]);
    std::fprintf(stderr, "usage: %s run -c FILE\n", argv[0]);
    return 2;
}
