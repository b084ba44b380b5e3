#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>

namespace ferrow::test {

// A run of tools/screens (FERROW_SCREENS_TOOL) as the tests start it. It
// prints one line for every image it writes, so it is waited for while
// those lines come: a run that writes nothing for `quietLimit` has hung,
// however long the whole run takes on a busy machine.
class ScreensToolRun {
public:
    static constexpr std::chrono::seconds defaultQuietLimit{180};

    explicit ScreensToolRun(const QStringList& arguments) { process_.start(QStringLiteral(FERROW_SCREENS_TOOL), arguments); }

    // True once the tool has ended; false when it went quiet for `quietLimit` first.
    bool waitForFinished(std::chrono::milliseconds quietLimit = defaultQuietLimit) {
        if (!process_.waitForStarted(60000)) return false;
        auto lastProgress = std::chrono::steady_clock::now();
        while (process_.state() != QProcess::NotRunning) {
            if (process_.waitForReadyRead(1000)) {
                output_ += process_.readAllStandardOutput();
                lastProgress = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - lastProgress > quietLimit) {
                return false;
            }
        }
        output_ += process_.readAllStandardOutput();
        return true;
    }

    int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    QString errors() { return QString::fromUtf8(errors_ += process_.readAllStandardError()); }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
    QByteArray errors_;
};

}  // namespace ferrow::test
