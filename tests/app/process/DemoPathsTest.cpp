#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <map>
#include <fstream>
#include <optional>
#include <unistd.h>

#include "app/core/shell/AppArguments.h"
#include "app/core/system/ExtensionManager.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace std::chrono_literals;
using ferrow::app::AppArguments;
using ferrow::app::ExtensionManager;
namespace fs = std::filesystem;

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// Ferrow's start as `make run` would make it (run-demo.sh --print-app-command
// on a build folder of the test's own): its added environment, the program
// and its arguments, as the shell reads the one printed line.
struct DemoCommand {
    std::map<QString, QString> environment;
    QString program;
    QStringList arguments;
    // The lines printed.
    int lines = 0;
};

// A running demo's record of its account backend: its URL and its process.
void recordBackend(const fs::path& build, const std::string& url, pid_t pid) {
    fs::create_directories(build / "demo");
    std::ofstream(build / "demo" / "backend-url") << url << "\n" << pid << "\n";
}

struct ScriptRun {
    int exitCode = -1;
    std::string output;
};

ScriptRun printCommand(const fs::path& build) {
    // Each run its own file: the output is appended.
    static int runs = 0;
    const fs::path output = build / ("command-" + std::to_string(++runs) + ".out");
    ferrow::test::TestProcess script(
        {{"/bin/bash", FERROW_RUN_DEMO_SCRIPT, "--print-app-command", build.string()}, {}, {}, {}, output});
    EXPECT_TRUE(script.waitForExit(60s));
    return {script.exitCode().value_or(-1), script.output()};
}

// With a demo running (this process stands in for its backend).
// The words the shell makes of a pasted command line, one a line.
QStringList shellWords(const fs::path& folder, const std::string& line) {
    const fs::path output = folder / "words.out";
    fs::remove(output);
    ferrow::test::TestProcess shell(
        {{"/bin/bash", "-c", "eval \"set -- $1\" && printf '%s\\n' \"$@\"", "words", line}, {}, {}, {}, output});
    EXPECT_TRUE(shell.waitForExit(60s));
    EXPECT_EQ(shell.exitCode().value_or(-1), 0) << shell.output();
    return text(shell.output()).split(u'\n', Qt::SkipEmptyParts);
}

DemoCommand printedCommand(const fs::path& build, const std::string& backendUrl = "https://127.0.0.1:40123") {
    recordBackend(build, backendUrl, getpid());
    const ScriptRun script = printCommand(build);
    EXPECT_EQ(script.exitCode, 0) << script.output;
    DemoCommand command;
    const QStringList lines = text(script.output).split(u'\n', Qt::SkipEmptyParts);
    command.lines = int(lines.size());
    if (lines.isEmpty()) return command;
    // NAME=VALUE words first (the environment), then the program and its arguments.
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    const QStringList words = shellWords(build, lines.first().toStdString());
    qsizetype i = 0;
    for (; i < words.size() && assignment.match(words[i]).hasMatch(); ++i) {
        command.environment[words[i].section(u'=', 0, 0)] = words[i].section(u'=', 1);
    }
    EXPECT_LT(i, words.size()) << script.output;
    if (i >= words.size()) return command;
    command.program = words[i];
    command.arguments = words.mid(i + 1);
    return command;
}

}  // namespace

// The demo's Ferrow reads and writes nothing of the machine's product: every
// folder the installed one uses (given as an option or found through its
// user's configuration and cache folders) is the demo root's, at the place
// the package puts it there, so the units' folder it watches is the one the
// demo's helper installs the units in. Files of the demo's backend lie in the
// demo's folder.
TEST(DemoPathsTest, EveryFolderFerrowUsesIsTheDemoRoots) {
    ferrow::test::TempDir dir;
    // A folder with a space: the printed line quotes what the shell would split.
    const fs::path build = fs::canonical(dir.path()) / "build tree";
    fs::create_directories(build);
    const DemoCommand command = printedCommand(build);
    // One line to paste.
    EXPECT_EQ(command.lines, 1);
    const QString demo = text((build / "demo").string());
    const QString root = demo + QStringLiteral("/root");

    const AppArguments parsed = AppArguments::parse(command.arguments);
    ASSERT_TRUE(parsed.error.isEmpty()) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.ignored.isEmpty()) << parsed.ignored.join(u' ').toStdString();

    // Installed: run from the install folder.
    ASSERT_TRUE(parsed.installDirectory);
    EXPECT_EQ(command.program, *parsed.installDirectory + QStringLiteral("/Ferrow"));

    // Every option naming a folder or file is given, but the screenshots':
    // the command is for a display someone watches.
    static const QRegularExpression pathOption(QStringLiteral("\\[(--[a-z-]+) (DIR|FILE)\\]"));
    int pathOptions = 0;
    for (const auto& match : pathOption.globalMatch(AppArguments::usage())) {
        ++pathOptions;
        const QString option = match.captured(1);
        EXPECT_EQ(command.arguments.contains(option), option != QLatin1String("--screenshot-dir"))
            << option.toStdString();
    }
    EXPECT_GE(pathOptions, 8);
    EXPECT_FALSE(parsed.screenshotDirectory);

    struct Folder {
        const char* what;
        std::optional<QString> given;
        QString installed;  // below the demo root
    };
    const Folder folders[] = {
        {"install", parsed.installDirectory, QStringLiteral("/usr/lib/ferrow")},
        {"support", parsed.supportDirectory, QStringLiteral("/var/lib/ferrow")},
        {"run", parsed.runDirectory, QStringLiteral("/run/ferrow")},
        {"unit", parsed.unitDirectory, QStringLiteral("/etc/systemd/system")},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.what);
        ASSERT_TRUE(folder.given);
        EXPECT_EQ(*folder.given, root + folder.installed);
    }

    // The user's folders: preferences, autostart and keep-alive entries,
    // downloaded updates.
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        SCOPED_TRACE(name);
        const auto found = command.environment.find(QString::fromLatin1(name));
        ASSERT_NE(found, command.environment.end());
        EXPECT_TRUE(ExtensionManager::isInside(found->second, root + QStringLiteral("/home")))
            << found->second.toStdString();
    }
    ASSERT_TRUE(parsed.stateDirectory);
    EXPECT_EQ(*parsed.stateDirectory, command.environment.at(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/Ferrow"));
    for (const auto& [name, value] : command.environment) {
        if (!name.startsWith(QLatin1String("XDG_"))) continue;
        EXPECT_TRUE(ExtensionManager::isInside(value, root)) << name.toStdString() << "=" << value.toStdString();
    }

    // The demo's backend.
    for (const std::optional<QString>& file : {parsed.backendCaFile, parsed.signingKeyFile}) {
        ASSERT_TRUE(file);
        EXPECT_TRUE(ExtensionManager::isInside(*file, demo)) << file->toStdString();
    }
}

// The printed command reaches the running demo's account backend, whose port
// is chosen when it starts; with no demo running (no record, or the recorded
// backend gone) nothing is printed but why, and the script fails.
TEST(DemoPathsTest, ThePrintedCommandUsesTheRunningDemosBackend) {
    ferrow::test::TempDir dir;
    const fs::path build = fs::canonical(dir.path());
    const DemoCommand command = printedCommand(build, "https://127.0.0.1:45678");
    const AppArguments parsed = AppArguments::parse(command.arguments);
    ASSERT_TRUE(parsed.backendUrl);
    EXPECT_EQ(*parsed.backendUrl, QStringLiteral("https://127.0.0.1:45678"));

    // A process that has exited stands for a demo stopped without its clean-up.
    ferrow::test::TestProcess gone({{"/bin/true"}, {}, {}, {}, build / "true.out"});
    ASSERT_TRUE(gone.waitForExit(10s));
    const struct {
        const char* what;
        std::optional<pid_t> backend;
    } cases[] = {{"no demo", std::nullopt}, {"backend gone", gone.pid()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(build / "demo" / "backend-url");
        if (c.backend) recordBackend(build, "https://127.0.0.1:45678", *c.backend);
        const ScriptRun script = printCommand(build);
        EXPECT_EQ(script.exitCode, 1);
        EXPECT_NE(script.output.find("no demo is running"), std::string::npos) << script.output;
        EXPECT_EQ(script.output.find("--backend-url"), std::string::npos) << script.output;
    }
}
