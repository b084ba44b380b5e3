#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <optional>

#include "app/core/foundation/ManualClock.h"
#include "app/core/shell/SingleInstance.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

// The hand-over between two Ferrows of one user, both ends in this process:
// the idle limit on the primary's clock, a client of the test's own where
// the other end must misbehave.

namespace ferrow::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class SingleInstanceTest : public ::testing::Test {
protected:
    QString runtime() const { return QString::fromStdString(dir.path().string()); }

    app::SingleInstance& primary() {
        if (!primary_) {
            primary_ = std::make_unique<app::SingleInstance>(runtime(), clock, log.logger);
            EXPECT_EQ(primary_->claim(), app::SingleInstance::Role::primary);
            QObject::connect(primary_.get(), &app::SingleInstance::argumentsReceived,
                             [this](const QStringList& arguments) { received.push_back(arguments); });
        }
        return *primary_;
    }

    // A connection the primary has taken (its idle limit is then on the clock).
    std::unique_ptr<QLocalSocket> acceptedConnection() {
        auto client = std::make_unique<QLocalSocket>();
        client->connectToServer(primary().socketPath());
        EXPECT_TRUE(client->waitForConnected(30000)) << client->errorString().toStdString();
        EXPECT_TRUE(spinUntil([&] { return clock.pendingCount() == 1; }, seconds(60)));
        return client;
    }

    TempDir dir;
    TestLogger log;
    app::ManualClock clock;
    std::vector<QStringList> received;

private:
    std::unique_ptr<app::SingleInstance> primary_;
};

TEST_F(SingleInstanceTest, ASecondInstanceHandsItsArgumentsToTheFirst) {
    primary();
    app::SingleInstance second(runtime(), clock, log.logger);
    EXPECT_EQ(second.claim(), app::SingleInstance::Role::secondary);
    std::optional<bool> delivered;
    second.forward({QStringLiteral("Ferrow"), QStringLiteral("ferrow://account")}, [&](bool ok) { delivered = ok; });
    ASSERT_TRUE(spinUntil([&] { return delivered.has_value(); }, seconds(60)));
    EXPECT_TRUE(*delivered);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front(), QStringList({QStringLiteral("Ferrow"), QStringLiteral("ferrow://account")}));
}

// A primary busy past the idle limit (a loaded machine, a window being
// built) meets the deadline before it has read a frame that arrived in
// time: the frame is taken and answered, not dropped.
TEST_F(SingleInstanceTest, AFrameThatArrivedWhileThePrimaryWasBusyIsTakenAtTheIdleLimit) {
    auto client = acceptedConnection();
    client->write(app::SingleInstance::encodeFrame({QStringLiteral("ferrow://verify-email")}));
    ASSERT_TRUE(client->waitForBytesWritten(30000));
    // The primary's event loop has not run since: only the deadline finds the frame.
    clock.advance(seconds(5));
    ASSERT_EQ(received.size(), 1u) << log.all();
    EXPECT_EQ(received.front(), QStringList({QStringLiteral("ferrow://verify-email")}));
    EXPECT_FALSE(log.contains("Dropped forwarded arguments")) << log.all();
    ASSERT_TRUE(spinUntil([&] { return client->bytesAvailable() > 0 || client->waitForReadyRead(0); }, seconds(60)));
    EXPECT_EQ(client->read(1), QByteArray("\x01", 1));
}

// Nothing, or half a frame, by the limit: the connection is dropped and
// nothing is handed on.
TEST_F(SingleInstanceTest, AConnectionWithoutAWholeFrameIsDroppedAtTheIdleLimit) {
    for (const QByteArray& sent : {QByteArray(), app::SingleInstance::encodeFrame({QStringLiteral("x")}).left(5)}) {
        SCOPED_TRACE(sent.size());
        auto client = acceptedConnection();
        if (!sent.isEmpty()) {
            client->write(sent);
            ASSERT_TRUE(client->waitForBytesWritten(30000));
        }
        clock.advance(seconds(4));
        EXPECT_FALSE(log.contains("Dropped forwarded arguments: idle for 5 s"));
        clock.advance(seconds(1));
        EXPECT_TRUE(log.contains("Dropped forwarded arguments: idle for 5 s")) << log.all();
        EXPECT_TRUE(client->state() == QLocalSocket::UnconnectedState || client->waitForDisconnected(30000));
        EXPECT_TRUE(received.empty());
        log.sink->clear();
    }
}

// A primary that closes a connection without the answer (it dropped it,
// or ended): the secondary tries again and is answered, or after its last
// attempt reports the arguments as not delivered; it never waits for ever.
TEST_F(SingleInstanceTest, ASecondaryWhoseConnectionIsClosedUnansweredTriesAgain) {
    for (const bool answersLater : {true, false}) {
        SCOPED_TRACE(answersLater ? "answered on a later attempt" : "never answered");
        QLocalServer fake;
        const QString path = runtime() + QStringLiteral("/Ferrow.socket");
        QLocalServer::removeServer(path);
        ASSERT_TRUE(fake.listen(path));
        int connections = 0;
        QObject::connect(&fake, &QLocalServer::newConnection, [&] {
            while (QLocalSocket* socket = fake.nextPendingConnection()) {
                ++connections;
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                if (answersLater && connections == 3) {
                    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                        socket->readAll();
                        socket->write("\x01", 1);
                        socket->disconnectFromServer();
                    });
                } else {
                    socket->disconnectFromServer();
                }
            }
        });
        app::SingleInstance second(runtime(), clock, log.logger);
        std::optional<bool> delivered;
        second.forward({QStringLiteral("ferrow://account")}, [&](bool ok) { delivered = ok; });
        // Each retry waits on the clock: moved on whenever one is planned.
        ASSERT_TRUE(spinUntil(
            [&] {
                if (clock.pendingCount() > 0) clock.advance(milliseconds(100));
                return delivered.has_value();
            },
            seconds(120)))
            << connections << " connections";
        EXPECT_EQ(*delivered, answersLater);
        EXPECT_EQ(connections, answersLater ? 3 : 50);
        EXPECT_EQ(log.contains("Could not reach the running Ferrow"), !answersLater) << log.all();
    }
}

}  // namespace
}  // namespace ferrow::test
