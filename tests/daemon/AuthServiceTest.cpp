/*
 * Checks how a PIN is turned into a stored hash and salt and how a later PIN is verified against
 * that pair. hashPin makes a new salt on each call, and verifyPin repeats the derivation with the
 * stored salt text and the iteration count given to the constructor. A pair therefore verifies
 * only with the count it was made with. Several tests use 1000 iterations instead of the default,
 * which keeps them quick.
 */
#include "daemon/AuthService.h"

#include <gtest/gtest.h>

using ferrow::daemon::AuthService;

namespace {

TEST(AuthServiceTest, StoredFormHasTheShapeOfBase64HashAndSalt) {
    AuthService auth;
    auto hashed = auth.hashPin("1234");
    // Base64 turns each 3 bytes into 4 characters: a 32-byte hash gives 44 with one "=" at the
    // end, a 16-byte salt gives 24 with two.
    EXPECT_EQ(hashed.hash.size(), 44u);
    EXPECT_EQ(hashed.salt.size(), 24u);
    EXPECT_EQ(hashed.hash.back(), '=');
    EXPECT_EQ(hashed.salt.substr(22), "==");
}

// Known answers of PBKDF2-HMAC-SHA256; the salt text is the salt.
TEST(AuthServiceTest, HashIsPbkdf2HmacSha256OverThePinAndTheSaltText) {
    struct Case {
        int iterations;
        std::string pin, salt, hash;
    };
    const std::vector<Case> table = {
        {1, "password", "salt", "Eg+7w/d0qohA1zVHCaA6C8dbOVdahIHJIAVUqDjR5Yl="},
        {2, "password", "salt", "rk4Gms5tFyEsCb/7JQQx3WjoS80xiyOq4hZCEoPLEKA="},
        {4096, "password", "salt", "xeZ48MZIeMNxIi55fReUpKYnf3IDyr3DgTC3o0nTS4s="},
        {AuthService::defaultIterations, "1234", "AAAAAAAAAAAAAAAAAAAAAA==",
         "N95iOs/HUuWPBeY9DpsUDZmq3btOwZcXCpQDPrloBKE="},
    };
    for (const auto& c : table) {
        EXPECT_TRUE(AuthService(c.iterations).verifyPin(c.pin, c.hash, c.salt)) << c.iterations;
    }
    // One iteration fewer than the 4096 of table[2] gives another hash, so the count is really
    // used.
    EXPECT_FALSE(AuthService(4095).verifyPin("password", table[2].hash, "salt"));
}

TEST(AuthServiceTest, SamePinGetsFreshSaltsAndVerifiesAgainstEither) {
    AuthService auth(1000);
    auto first = auth.hashPin("1234");
    auto second = auth.hashPin("1234");
    EXPECT_NE(first.salt, second.salt);
    EXPECT_NE(first.hash, second.hash);
    EXPECT_TRUE(auth.verifyPin("1234", first.hash, first.salt));
    EXPECT_TRUE(auth.verifyPin("1234", second.hash, second.salt));
    // Each hash belongs to its own salt; the right PIN with the other pair's salt is refused.
    EXPECT_FALSE(auth.verifyPin("1234", first.hash, second.salt));
}

TEST(AuthServiceTest, RejectsWrongPinsAndStoredPairsOfTheWrongShape) {
    AuthService auth(1000);
    auto stored = auth.hashPin("p\xc3\xafn-\xe2\x82\xac");  // non-ASCII, hashed over its UTF-8 bytes
    EXPECT_TRUE(auth.verifyPin("p\xc3\xafn-\xe2\x82\xac", stored.hash, stored.salt));
    struct Case {
        std::string pin, hash, salt;
    };
    // The first row has a plain "i" where the stored PIN has a two-byte letter. The rows with a
    // changed hash have 43 and 45 characters instead of 44, and must give false, not throw.
    const std::vector<Case> refused = {
        {"pin-\xe2\x82\xac", stored.hash, stored.salt},
        {"", stored.hash, stored.salt},
        {"p\xc3\xafn-\xe2\x82\xac", stored.hash.substr(0, 43), stored.salt},
        {"p\xc3\xafn-\xe2\x82\xac", stored.hash + "=", stored.salt},
        {"p\xc3\xafn-\xe2\x82\xac", "", stored.salt},
        {"p\xc3\xafn-\xe2\x82\xac", stored.hash, ""},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(auth.verifyPin(c.pin, c.hash, c.salt)) << c.pin << " " << c.hash << " " << c.salt;
    }
}

}  // namespace
