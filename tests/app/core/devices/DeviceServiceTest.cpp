/*
 * Runs the device service against a scripted test backend and checks both the requests it sends
 * and the device list it keeps. A Computer signs in through its account harness first, and the
 * resulting token is then handed to every fetch, rename and removal. Successful calls update the
 * cached list returned by devices(), while failed fetches must leave it as it was. Tests that
 * count requests clear the backend's record first, since signing in leaves requests there too.
 */
#include "app/core/devices/DeviceService.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <set>

#include "app/core/devices/DeviceError.h"
#include "app/core/devices/DeviceIdentifierSource.h"
#include "core/account/AccountHarness.h"
#include "shared/DecodingError.h"

using ferrow::app::DeviceError;
using ferrow::app::DeviceIdentifierSource;
using ferrow::app::DeviceInfo;
using ferrow::app::DeviceService;
using ferrow::app::DeviceType;
using ferrow::devbackend::ScriptedAnswer;
using ferrow::test::AccountHarness;
using ferrow::test::runTask;
using ferrow::test::taskError;
using ferrow::test::TestBackend;

namespace {

// Used both to create the user in SetUp() and to log in, so the two can't drift apart.
const QString email = QStringLiteral("reader@example.com");
const QString password = QStringLiteral("correct horse battery");

// The headers a request carries beyond what the HTTP stack adds by itself.
std::set<std::string> ownHeaders(const ferrow::devbackend::RecordedRequest& request) {
    static const std::set<std::string> transport = {"host", "connection", "accept-encoding", "accept-language",
                                                    "user-agent", "content-length"};
    // Keeps names without values, in a sorted set, so the comparison doesn't depend on the order
    // in which headers arrived. Names are matched exactly against the lower-case list above.
    std::set<std::string> own;
    for (const auto& [name, value] : request.headers) {
        if (!transport.count(name)) own.insert(name);
    }
    return own;
}

// A signed-in account service on this computer ("device-a") with its device service.
struct Computer {
    // The order matters: the harness has to be started and its restore finished before the login,
    // and the token exists only after that. The lambda captures the device id by value because the
    // source outlives the constructor's reference parameter.
    Computer(TestBackend& backend, const QString& deviceId, const QString& hostName)
        : harness(backend), ids([deviceId] { return deviceId; }) {
        auto options = harness.options();
        // The host name goes to the account service alone. The device service is given no name, so
        // the one found later in the list must have come from the sign-in.
        options.deviceName = hostName;
        harness.start(options);
        EXPECT_TRUE(harness.waitForRestore());
        runTask(harness.service->login(email, password));
        token = runTask(harness.service->validAccessToken());
        DeviceService::Options deviceOptions;
        deviceOptions.endpoint = backend.endpoint;
        service = std::make_unique<DeviceService>(deviceOptions, ids, harness.scheduler,
                                                  harness.log.logger.withCategory("DeviceService"));
    }

    // Members are destroyed in reverse order, so the device service goes first, while the
    // identifier source and the harness's scheduler it was built with still exist.
    AccountHarness harness;
    DeviceIdentifierSource ids;
    QString token;
    // Held by pointer because it can be built only in the constructor's body, once the harness is
    // running.
    std::unique_ptr<DeviceService> service;
};

class DeviceServiceTest : public ::testing::Test {
protected:
    void SetUp() override { backend.server->ensureUser(email.toStdString(), password.toStdString()); }

    TestBackend backend;
};

}  // namespace

TEST_F(DeviceServiceTest, ThisComputerIsTheCurrentDeviceAndRequestsCarryExactlyThreeHeaders) {
    Computer here(backend, "device-a", "desk-host");
    // Drops the sign-in's requests, so the single one counted below is the fetch.
    backend.server->clearRequests();
    const auto reply = runTask(here.service->fetchDevices(here.token));
    ASSERT_EQ(reply.devices.size(), 1);
    const DeviceInfo& device = reply.devices[0];
    EXPECT_TRUE(device.isCurrent);
    EXPECT_EQ(device.deviceId, "device-a");
    EXPECT_EQ(device.deviceName, "desk-host");  // the sign-in's device name
    EXPECT_EQ(device.deviceType, DeviceType::linux);
    EXPECT_TRUE(device.lastSeenAt);
    // Allows five seconds either way between the server's assignment and this check, as the date
    // is a real clock time.
    EXPECT_LE(std::llabs(device.assignedAt.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(here.service->devices(), reply.devices);
    EXPECT_FALSE(here.service->isLoading());

    const auto requests = backend.server->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/api/devices");
    EXPECT_EQ(ownHeaders(requests[0]), (std::set<std::string>{"authorization", "content-type", "x-device-id"}));
    EXPECT_EQ(requests[0].header("x-device-id"), "device-a");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + here.token.toStdString());
    // An absent header reads as empty here; device requests carry the bearer token but no
    // signature.
    EXPECT_TRUE(requests[0].header("x-ferrow-signature").empty());
}

TEST_F(DeviceServiceTest, RenamePatchesOnlyTheNameAndRemovalDropsTheDevice) {
    Computer here(backend, "device-a", "desk-host");
    Computer other(backend, "device-b", "laptop-host");
    // Has to run before this computer's own fetch: that puts the laptop at index 0, although this
    // computer signed in first.
    runTask(other.service->fetchDevices(other.token));  // records device-b
    const auto before = runTask(here.service->fetchDevices(here.token)).devices;
    ASSERT_EQ(before.size(), 2);
    // In the order recorded: the laptop listed first, then this computer.
    EXPECT_EQ(before[0].deviceId, "device-b");
    EXPECT_FALSE(before[0].isCurrent);
    EXPECT_EQ(before[0].deviceName, "laptop-host");
    EXPECT_TRUE(before[1].isCurrent);
    // This is the record's id, not "device-b". Rename and removal address a device by the record
    // id.
    const QString laptop = before[0].id;

    backend.server->clearRequests();
    const auto renamed = runTask(here.service->renameDevice(here.token, laptop, "Travel laptop"));
    EXPECT_EQ(renamed.device.deviceName, "Travel laptop");
    const auto patch = backend.server->requests().at(0);
    EXPECT_EQ(patch.method, "PATCH");
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(patch.body)).object(),
              (QJsonObject{{"device_name", "Travel laptop"}}));
    // Built from the earlier list with one name changed, so the comparison also catches a
    // reordering or a change to another field.
    auto expected = before;
    expected[0].deviceName = "Travel laptop";
    EXPECT_EQ(here.service->devices(), expected);  // same place, other fields untouched

    // An id the list does not hold: the reply comes back, the list stays.
    backend.server->script("PATCH", "/api/devices/elsewhere",
                           ScriptedAnswer::reply(200, QJsonDocument(QJsonObject{{"success", true},
                                                                                {"device", QJsonObject{{"id", "elsewhere"},
                                                                                                       {"device_id", "x"},
                                                                                                       {"device_name", "N"},
                                                                                                       {"device_type", "ios"},
                                                                                                       {"is_current", false},
                                                                                                       {"assigned_at", "2024-03-01T00:00:00Z"}}}})
                                                          .toJson()
                                                          .toStdString()));
    // The service looks for the replied device by id in its list. Finding none, it must not append
    // it, so the list still has two entries.
    runTask(here.service->renameDevice(here.token, "elsewhere", "N"));
    EXPECT_EQ(here.service->devices(), expected);

    const auto removed = runTask(here.service->removeDevice(here.token, laptop));
    EXPECT_TRUE(removed.success);
    ASSERT_EQ(here.service->devices().size(), 1);
    EXPECT_EQ(here.service->devices()[0].deviceId, "device-a");
    // The check above covers the cached list; fetching again shows that the server dropped the
    // device as well.
    EXPECT_EQ(runTask(here.service->fetchDevices(here.token)).devices.size(), 1);
}

TEST_F(DeviceServiceTest, RemovalDropsEveryEntryWithTheId) {
    Computer here(backend, "device-a", "desk-host");
    const auto one = [](const char* id, const char* name) {
        return QJsonObject{{"id", id},         {"device_id", name}, {"device_name", name}, {"device_type", "mac"},
                           {"is_current", false}, {"assigned_at", "2024-03-01T00:00:00Z"}};
    };
    // The repeated id stands at both ends with another between them. Removing only the first match
    // would leave two entries, while the expected result is "keep" alone.
    const QJsonObject list{{"devices", QJsonArray{one("dup", "a"), one("keep", "b"), one("dup", "c")}}};
    backend.server->script("GET", "/api/devices", ScriptedAnswer::reply(200, QJsonDocument(list).toJson().toStdString()));
    backend.server->script("DELETE", "/api/devices/dup",
                           ScriptedAnswer::reply(200, R"({"success":false,"message":"whatever"})"));
    ASSERT_EQ(runTask(here.service->fetchDevices(here.token)).devices.size(), 3);
    int notified = 0;
    // Connected after the fetch, so only the removal is counted. Two entries go, yet listeners are
    // told once.
    QObject::connect(here.service.get(), &DeviceService::devicesChanged, [&] { ++notified; });
    runTask(here.service->removeDevice(here.token, "dup"));  // success false still counts as success
    ASSERT_EQ(here.service->devices().size(), 1);
    EXPECT_EQ(here.service->devices()[0].id, "keep");
    EXPECT_EQ(notified, 1);
}

TEST_F(DeviceServiceTest, AnIdTravelsAsOneEncodedSegmentAndAnEmptyIdSendsNothing) {
    Computer here(backend, "device-a", "desk-host");
    backend.server->clearRequests();
    // These ids hold characters that would otherwise end the segment or start a query or fragment.
    // For example "a/b?c" must go out as a%2Fb%3Fc. In "../devices" the dots stay, but the encoded
    // slash keeps it from being a step up the path.
    for (const QString& id : {QStringLiteral("a/b?c"), QStringLiteral("../devices"), QStringLiteral("x y#z")}) {
        auto error = taskError<DeviceError>(here.service->removeDevice(here.token, id));
        ASSERT_TRUE(error) << id.toStdString();
        // No full stop here: this is the server's own error text, so the request did reach it. The
        // service's local refusal of an empty id, checked further down, ends with one.
        EXPECT_EQ(error->errorDescription(), "Device not found") << id.toStdString();
    }
    const auto requests = backend.server->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/api/devices/a%2Fb%3Fc");
    EXPECT_EQ(requests[1].target, "/api/devices/..%2Fdevices");
    EXPECT_EQ(requests[2].target, "/api/devices/x%20y%23z");

    backend.server->clearRequests();
    // The braces make a null QString, which counts as empty. The call fails before sending, so the
    // error arises without an answer from the server.
    auto removal = taskError<DeviceError>(here.service->removeDevice(here.token, {}));
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->kind(), DeviceError::Kind::deviceNotFound);
    auto rename = taskError<DeviceError>(here.service->renameDevice(here.token, {}, "x"));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->errorDescription(), "Device not found.");
    EXPECT_TRUE(backend.server->requests().empty());
    // The early failure must also leave the loading flag down, or a caller showing progress would
    // wait forever.
    EXPECT_FALSE(here.service->isLoading());
}

TEST_F(DeviceServiceTest, FailuresGiveTheirTextsAndLeaveTheListAlone) {
    Computer here(backend, "device-a", "desk-host");
    // Holds one device, so a failure that cleared the list would be noticed.
    const auto kept = runTask(here.service->fetchDevices(here.token)).devices;
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        QString description;  // empty: a decoding error
    };
    // A JSON error text is passed on as it is; otherwise the message is built from the status, as
    // in "Request failed with status 404" for an empty body. A 302 isn't reported by its status:
    // its body goes to the decoder, and "{}" fails there because it has no devices.
    const Case cases[] = {
        {"404 with an error text", ScriptedAnswer::reply(404, R"({"error":"No such device"})"), "No such device"},
        {"404 with an empty body", ScriptedAnswer::reply(404, ""), "Request failed with status 404"},
        {"500 with HTML", ScriptedAnswer::reply(500, "<html>oops</html>"), "Request failed with status 500"},
        {"401 counts like any other", ScriptedAnswer::reply(401, R"({"error":"Invalid or expired token"})"),
         "Invalid or expired token"},
        {"dropped connection", ScriptedAnswer::dropped(), "Network error. Please check your connection."},
        {"200 that does not decode", ScriptedAnswer::reply(200, R"({"devices":[{"id":1}]})"), ""},
        {"302 that does not decode", ScriptedAnswer::reply(302, "{}"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Several: the HTTP stack sends a GET again when a kept-alive connection drops.
        backend.server->script("GET", "/api/devices", c.answer, 10);
        // An undecodable reply surfaces as DecodingError itself, not wrapped in a DeviceError, so
        // callers have two error types to handle.
        if (c.description.isEmpty()) {
            EXPECT_TRUE(taskError<ferrow::shared::DecodingError>(here.service->fetchDevices(here.token)));
            EXPECT_TRUE(here.harness.log.contains("Failed to decode the device reply"));
        } else {
            auto error = taskError<DeviceError>(here.service->fetchDevices(here.token));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorDescription(), c.description);
        }
        EXPECT_EQ(here.service->devices(), kept);
        EXPECT_FALSE(here.service->isLoading());
        // Up to ten answers were queued and a case may use just one; leftovers would answer the
        // next case's request.
        backend.server->clearScripts();
    }

    // The time-out is the service's own setting.
    DeviceService::Options quick;
    quick.endpoint = backend.endpoint;
    quick.requestTimeout = std::chrono::milliseconds(300);
    // A second service with a list of its own, which starts empty and shares nothing with the one
    // above but the identifier source, scheduler and logger.
    DeviceService impatient(quick, here.ids, here.harness.scheduler, here.harness.log.logger);
    // The answer takes 3 seconds against a limit of 300 milliseconds, a tenfold margin, so the
    // time-out comes first even on a slow machine.
    backend.server->script("GET", "/api/devices", ScriptedAnswer::delayed(std::chrono::seconds(3)));
    auto late = taskError<DeviceError>(impatient.fetchDevices(here.token));
    ASSERT_TRUE(late);
    // A time-out is reported as the network kind, so callers need no separate case for it.
    EXPECT_EQ(late->kind(), DeviceError::Kind::networkError);
    EXPECT_TRUE(impatient.devices().isEmpty());
}
