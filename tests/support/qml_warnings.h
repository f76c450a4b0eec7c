#pragma once

// Turns the QML engine's runtime warnings into test failures: a ReferenceError, a TypeError,
// a read of a property of null or undefined, a binding loop or a failed assignment means a
// view that does not do what it shows, even when every check of the test passed. The guard
// listens to the engine's own warnings (which it still prints); the test function under way
// fails, and a warning that arrives while no test function runs makes the run fail at its end.

#include <QByteArray>
#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace corvana::test {

class QmlWarningGuard
{
public:
    // Watches one engine's warnings for as long as it lives.
    static void watch(QQmlEngine *engine)
    {
        QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError> &warnings) {
            for (const QQmlError &warning : warnings)
                report(warning.toString(), warning.url().toString().toUtf8(), warning.line());
        });
    }

    // Whether a text is one of the warnings that fail a test.
    static bool isRuntimeFault(const QString &message)
    {
        static const QRegularExpression pattern(
            QStringLiteral("ReferenceError|TypeError|Cannot read property|Binding loop detected|Unable to assign|"
                           "Cannot assign|is not a function|is not defined|Cannot call method"));
        return pattern.match(message).hasMatch();
    }

    // Warnings met while no test function ran; a run with any is a failed run.
    static QStringList unreported() { return state().unreported; }

    // The exit code of a run: the test's own, or 1 when warnings went unreported.
    static int exitCode(int testResult)
    {
        const QStringList left = unreported();
        if (testResult != 0 || left.isEmpty())
            return testResult;
        for (const QString &message : left)
            std::fprintf(stderr, "QML runtime warning outside a test function: %s\n", qPrintable(message));
        return 1;
    }

private:
    struct State
    {
        QByteArray failedIn;
        QStringList unreported;
    };
    static State &state()
    {
        static State s;
        return s;
    }

    static void report(const QString &message, const QByteArray &file, int line)
    {
        if (!isRuntimeFault(message))
            return;
        State &s = state();
        const char *function = QTest::currentTestFunction();
        if (!function) {
            s.unreported << message;
            return;
        }
        // One failure per test function and data row is enough to name it.
        const QByteArray where = QByteArray(function) + '/' + QByteArray(QTest::currentDataTag());
        if (where == s.failedIn)
            return;
        s.failedIn = where;
        const QByteArray text = "QML runtime warning: " + message.toUtf8();
        QTest::qFail(text.constData(), file.isEmpty() ? __FILE__ : file.constData(), file.isEmpty() ? __LINE__ : line);
    }
};

} // namespace corvana::test
