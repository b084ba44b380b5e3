/*
 * Checks that a device identifier comes from the machine id file when that holds text, and
 * otherwise is a random UUID that lasts as long as its stored copy. The tests build their
 * DeviceIdentifier objects over the fixture's one store, so a value saved through one object is
 * seen by the next until forget() removes it. Store failures are switched on by flags and must
 * still yield an identifier.
 */
#include "app/core/devices/DeviceIdentifier.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <fstream>

#include "core/foundation/FaultySecretStore.h"
#include "support/TempDir.h"
#include "support/TestLogger.h"

using ferrow::app::DeviceIdentifier;
using ferrow::test::FaultySecretStore;

namespace {

class DeviceIdentifierTest : public ::testing::Test {
protected:
    QString machineIdFile(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name) << text;
        return QString::fromStdString((dir.path() / name).string());
    }
    QString absent() const { return QString::fromStdString((dir.path() / "no-machine-id").string()); }
    void forget() { store.files().remove(DeviceIdentifier::service, DeviceIdentifier::account); }

    // Declared before the store, whose initializer already needs the directory's path.
    ferrow::test::TempDir dir;
    FaultySecretStore store{QString::fromStdString((dir.path() / "secrets").string())};
    ferrow::test::TestLogger log;
};

}  // namespace

TEST_F(DeviceIdentifierTest, DerivedFromTheMachineIdAndStableWhenTheStoredCopyIsLost) {
    DeviceIdentifier device(store, log.logger, machineIdFile("machine-id", "0123456789abcdef0123456789abcdef\n"));
    const QString id = device.current();
    // HMAC-SHA256 keyed by the machine id over "ferrow-device-v1", worked out with another tool.
    EXPECT_EQ(id, "fb8d84e9f6a57e97fcb45e3baf309ef5b49ee5158a9f42b533e2f81d373aa9ca");
    EXPECT_EQ(store.files().read(DeviceIdentifier::service, DeviceIdentifier::account).data, id.toUtf8());
    EXPECT_FALSE(id.contains("0123456789abcdef"));

    forget();
    EXPECT_EQ(device.current(), id);

    DeviceIdentifier other(store, log.logger, machineIdFile("other", "fedcba9876543210fedcba9876543210\n"));
    // Both objects share one store entry, so without this the identifier saved by the first could
    // come back here.
    forget();
    const QString otherId = other.current();
    EXPECT_NE(otherId, id);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(otherId).hasMatch());
}

TEST_F(DeviceIdentifierTest, WithoutMachineIdARandomUuidIsKeptWhileStored) {
    DeviceIdentifier device(store, log.logger, absent());
    const QString id = device.current();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(device.current(), id);
    // A file holding just a newline counts as no machine id, so the stored UUID is returned.
    DeviceIdentifier emptyFile(store, log.logger, machineIdFile("empty", "\n"));
    EXPECT_EQ(emptyFile.current(), id);
    forget();
    EXPECT_NE(device.current(), id);
}

TEST_F(DeviceIdentifierTest, AnUndecodableOrUnwritableStoreStillGivesAnIdentifier) {
    DeviceIdentifier device(store, log.logger, absent());
    // The byte 0xff never occurs in UTF-8, so this entry can't be read as text and has to be
    // replaced.
    store.files().write(DeviceIdentifier::service, DeviceIdentifier::account, QByteArray("\xff\xfe", 2));
    const QString id = device.current();
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(store.files().read(DeviceIdentifier::service, DeviceIdentifier::account).data, id.toUtf8());

    forget();
    store.failWrites = true;
    const QString first = device.current();
    const QString second = device.current();
    // With neither a machine id nor a saved copy, two calls have nothing in common to return.
    EXPECT_NE(first, second);
    EXPECT_TRUE(log.contains("Failed to save the device identifier"));
    // A locked store counts as empty.
    store.failWrites = false;
    store.failReads = true;
    EXPECT_EQ(device.current().size(), 36);
}
