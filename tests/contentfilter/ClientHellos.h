#pragma once

// TLS ClientHellos for tests: a real client's first flight, and a hand-made
// one whose server name lies past a padding extension.

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ferrow::contentfilter::testing {

// The first flight of a real TLS client, with or without a server name.
inline std::vector<uint8_t> clientHello(const char* serverName) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl.get(), in, out);
    if (serverName) SSL_set_tlsext_host_name(ssl.get(), serverName);
    SSL_connect(ssl.get());
    std::vector<uint8_t> bytes(static_cast<size_t>(BIO_ctrl_pending(out)));
    BIO_read(out, bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// A hello whose server name lies past `padding` bytes of a padding extension.
inline std::vector<uint8_t> paddedHello(const std::string& name, size_t padding) {
    std::vector<uint8_t> extensions;
    auto u16 = [](std::vector<uint8_t>& out, size_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    u16(extensions, 21);  // padding
    u16(extensions, padding);
    extensions.insert(extensions.end(), padding, 0);
    u16(extensions, 0);  // server_name
    u16(extensions, name.size() + 5);
    u16(extensions, name.size() + 3);
    extensions.push_back(0);
    u16(extensions, name.size());
    extensions.insert(extensions.end(), name.begin(), name.end());
    std::vector<uint8_t> body = {0x03, 0x03};
    body.insert(body.end(), 32, 0x5a);  // random
    body.push_back(0);                   // session id
    u16(body, 2);
    body.insert(body.end(), {0x13, 0x01});  // one cipher suite
    body.insert(body.end(), {0x01, 0x00});  // no compression
    u16(body, extensions.size());
    body.insert(body.end(), extensions.begin(), extensions.end());
    std::vector<uint8_t> handshake = {0x01, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
    handshake.insert(handshake.end(), body.begin(), body.end());
    std::vector<uint8_t> record = {0x16, 0x03, 0x01};
    u16(record, handshake.size());
    record.insert(record.end(), handshake.begin(), handshake.end());
    return record;
}

}  // namespace ferrow::contentfilter::testing
