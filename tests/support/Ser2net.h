// ser2net (Debian's package, 4.x) in front of a serial device: a real
// RFC 2217 and raw TCP server that nobody here wrote, for the tests and the
// benchmarks of network serial lines. Its YAML configuration is written
// into a folder of its own; it listens on 127.0.0.1 only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace testsupport {

// A TCP port on 127.0.0.1 that nobody listens on now.
std::uint16_t FreeTcpPort();
// Whether something listens on 127.0.0.1:port (from /proc/net/tcp, without
// connecting to it).
bool ListensOn(std::uint16_t port);

class Ser2net {
public:
    enum class Accepter { Rfc2217, Raw };

    // Serves device at a free port: as telnet(rfc2217) or as raw tcp, the
    // connector "serialdev,<device>,<settings>,local".
    Ser2net(const std::string& device, Accepter accepter, const std::string& settings = "9600n81");
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // ser2net is installed (scripts/deps installs it).
    static bool Installed();

    // Listening, once start() or the constructor returned.
    bool ready() const { return m_pid > 0; }
    std::uint16_t port() const { return m_port; }
    // "rfc2217://127.0.0.1:<port>" or "socket://127.0.0.1:<port>".
    std::string url() const;
    const std::string& configPath() const { return m_config; }
    // Killed at once (SIGKILL), as a crash would end it, and reaped.
    void kill();
    // Started again with the same configuration; answers whether it listens
    // within a few seconds.
    bool start();
    // The YAML it runs with.
    static std::string Config(const std::string& device, Accepter accepter, std::uint16_t port,
                              const std::string& settings);

private:
    TempDir m_dir{"pelmora-ser2net"};
    std::string m_config;
    Accepter m_accepter;
    std::uint16_t m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace testsupport
