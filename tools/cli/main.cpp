// corvana-cli: the client's pure logic on the command line, for debugging a build or a
// subscription and for scripted tests.

#include "config/obfuscation.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: corvana-cli <command> [arguments]\n"
               "\n"
               "commands:\n"
               "  obfuscate TEXT     protect a build configuration value with this build's key\n"
               "  deobfuscate TEXT   reveal a protected value (unchanged when it is not one)\n",
               stderr);
    return 2;
}

void printLine(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();

    const QString command = args.first();
    if ((command == QLatin1String("obfuscate") || command == QLatin1String("deobfuscate")) && args.size() == 2) {
        printLine(command == QLatin1String("obfuscate") ? corvana::obfuscate(args[1]) : corvana::deobfuscate(args[1]));
        return 0;
    }
    return usage();
}
