/*
 * Serves the files of one folder on loopback until SIGINT or SIGTERM arrives. Unless plain HTTP is
 * asked for, main makes a certificate authority for this run and a server certificate from it,
 * then starts ScriptedHttpServer with a handler that maps each request target to a file through
 * resolve. The handler runs on the server's connection threads, while the main thread only waits
 * for a signal.
 */
#include <csignal>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedHttpServer.h"
#include "TestCertificateAuthority.h"

using ferrow::tools::ScriptedHttpServer;

namespace {

const char* usage =
    "distserver - serves a folder to the blocklist updater on loopback\n"
    "\n"
    "Usage:\n"
    "  distserver --root DIR [--port N] [--ca-out FILE] [--http]\n"
    "\n"
    "  --root DIR      Folder whose files are served (GET /path -> DIR/path)\n"
    "  --port N        Port on 127.0.0.1 (default: any free port)\n"
    "  --ca-out FILE   Where to write the run's CA certificate (PEM) for --ca-file\n"
    "  --http          Plain HTTP instead of HTTPS";

// The file under root that a request target names, or nothing.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& root, const std::string& target) {
    // Without a '?' the whole target is kept. Percent escapes are not decoded, so "/a%20b" looks
    // for a file with that literal name.
    std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') return std::nullopt;
    // The leading slash has to go: joining root with an absolute path would discard root.
    std::filesystem::path relative = std::filesystem::path(path).relative_path();
    for (const auto& part : relative) {
        // Refusing these parts keeps the target from climbing out of root by name.
        if (part == ".." || part == ".") return std::nullopt;
    }
    std::filesystem::path full = root / relative;
    // Folders are turned down like missing files, so "/" is answered with 404.
    if (!std::filesystem::is_regular_file(full)) return std::nullopt;
    return full;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::filesystem::path root;
    std::optional<std::filesystem::path> caOut;
    uint16_t port = 0;
    bool plain = false;
    for (size_t i = 0; i < args.size(); ++i) {
        bool hasValue = i + 1 < args.size();
        if (args[i] == "--root" && hasValue) {
            root = args[++i];
        } else if (args[i] == "--port" && hasValue) {
            port = static_cast<uint16_t>(std::stoul(args[++i]));
        } else if (args[i] == "--ca-out" && hasValue) {
            caOut = args[++i];
        } else if (args[i] == "--http") {
            plain = true;
        } else {
            std::cerr << usage << "\n";
            return 2;
        }
    }
    if (root.empty() || !std::filesystem::is_directory(root)) {
        std::cerr << usage << "\n";
        return 2;
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Done before the server exists, because its threads inherit this mask; otherwise one of them
    // could receive the signal and end the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::optional<ScriptedHttpServer::Tls> tls;
    if (!plain) {
        // Lives only inside this block, so the root key is gone before serving begins. Each run
        // has a new root, and clients need the certificate file of that run.
        ferrow::tools::TestCertificateAuthority authority;
        auto issued = authority.issueServerCertificate({"localhost"}, {"127.0.0.1"});
        tls = ScriptedHttpServer::Tls{issued.certificatePem, issued.privateKeyPem};
        // Written before the address is printed, so the file is there for whoever waits for that
        // line.
        if (caOut) {
            std::ofstream out(*caOut, std::ios::trunc);
            out << authority.certificatePem();
            if (!out) {
                std::cerr << "cannot write " << caOut->string() << "\n";
                return 1;
            }
        }
    }

    ScriptedHttpServer server(
        [root](const ScriptedHttpServer::Request& request) {
            if (request.method != "GET") return ScriptedHttpServer::text(405, "method not allowed\n");
            auto file = resolve(root, request.target);
            if (!file) return ScriptedHttpServer::text(404, "not found\n");
            // Read again for each request, so a changed file is served without a restart.
            std::ifstream in(*file, std::ios::binary);
            std::ostringstream body;
            body << in.rdbuf();
            std::cout << "GET " << request.target << " 200" << std::endl;
            return ScriptedHttpServer::text(200, body.str());
        },
        tls, port);
    // With port 0 this line is how the caller learns which port was chosen.
    std::cout << "Serving " << root.string() << " at " << server.baseUrl() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
