#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ferrow::tools {

// A throw-away certificate authority made at run time, issuing server
// certificates for loopback names. Everything is PEM text.
class TestCertificateAuthority {
public:
    struct Issued {
        std::string certificatePem;
        std::string privateKeyPem;
    };

    // Throws std::runtime_error when OpenSSL fails.
    TestCertificateAuthority();
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& certificatePem() const { return certificatePem_; }

    // A certificate for the given DNS names and IP addresses, valid for a day.
    Issued issueServerCertificate(const std::vector<std::string>& dnsNames,
                                  const std::vector<std::string>& ipAddresses) const;

private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
    std::string certificatePem_;
};

}  // namespace ferrow::tools
