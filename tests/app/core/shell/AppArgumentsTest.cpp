/*
 * Feeds argument lists to the static parser and checks how it sorts them into option values,
 * ignored arguments, URLs or an error text that names the faulty option.
 */
#include "app/core/shell/AppArguments.h"

#include <gtest/gtest.h>

using ferrow::app::AppArguments;

TEST(AppArgumentsTest, BackendOptionsInBothForms) {
    // Both spellings are mixed in one list, so a value taken from the following argument must not
    // be read again as an option or URL.
    const AppArguments parsed = AppArguments::parse({"--backend-url", "https://127.0.0.1:9443", "--backend-ca-file=/tmp/ca.pem",
                                                     "--signing-key-file", "/tmp/key", "--state-dir=/tmp/s", "--other",
                                                     "--screenshot-dir", "/tmp/shots", "--install-dir=/opt/f", "ferrow://account"});
    EXPECT_TRUE(parsed.error.isEmpty());
    EXPECT_EQ(parsed.backendUrl, "https://127.0.0.1:9443");
    EXPECT_EQ(parsed.backendCaFile, "/tmp/ca.pem");
    EXPECT_EQ(parsed.signingKeyFile, "/tmp/key");
    EXPECT_EQ(parsed.stateDirectory, "/tmp/s");
    EXPECT_EQ(parsed.screenshotDirectory, "/tmp/shots");
    EXPECT_EQ(parsed.installDirectory, "/opt/f");
    EXPECT_EQ(parsed.ignored, QStringList{"--other"});
    EXPECT_EQ(parsed.urls, QStringList{"ferrow://account"});

    const AppArguments none = AppArguments::parse({});
    // Options that were not given stay unset, which is distinct from an empty value.
    EXPECT_FALSE(none.backendUrl || none.backendCaFile || none.signingKeyFile);

    for (const QStringList& bad : {QStringList{"--backend-url"}, QStringList{"--backend-ca-file="},
                                   QStringList{"--signing-key-file", ""}, QStringList{"--state-dir"},
                                   QStringList{"--screenshot-dir="}, QStringList{"--install-dir"}}) {
        // A value can be absent or empty in either form. The part before '=' is the name expected
        // in the error: "--backend-ca-file=" gives "--backend-ca-file".
        const AppArguments parsed = AppArguments::parse(bad);
        EXPECT_TRUE(parsed.error.contains(bad.first().section('=', 0, 0))) << parsed.error.toStdString();
    }
    EXPECT_TRUE(AppArguments::usage().contains("--signing-key-file FILE"));
    EXPECT_TRUE(AppArguments::usage().contains("--screenshot-dir DIR"));
    EXPECT_TRUE(AppArguments::usage().contains("--install-dir DIR"));
}
