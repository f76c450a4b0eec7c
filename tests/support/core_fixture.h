#pragma once

// The set-up of the tests that run the core service: the shipped assets of a development
// build (the stand-in core and two rule sets) in a temporary folder, a data folder for the
// core's files, port searches that start on a run found free, and the service itself, on the
// stand-in core or on a channel the test brings, with the recording proxy backend.

#include "services/singbox/singbox_binary.h"
#include "services/singbox/singbox_service.h"
#include "support/core_doubles.h"

#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace corvana::test {

// Points the service's port searches at one run of ports found free a moment ago: the
// control API's search in its first half, the mixed inbound's in the second. One run split in
// two, because two runs drawn apart could overlap; never the product's bases, which a client
// running on this desktop may hold. False when no free run turned up.
bool useFreePorts(SingboxService::Inputs &inputs);

class CoreFixture
{
    // Declared first so that they outlive the service that writes into them.
    std::unique_ptr<QTemporaryDir> m_assets;
    std::unique_ptr<QTemporaryDir> m_data;
    int m_controllerBase = 0;
    int m_mixedBase = 0;
    std::vector<std::unique_ptr<QTcpServer>> m_listeners;

public:
    static inline const QString kConfigKey = QStringLiteral("com.corvana.test");
    static inline const QString kSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

    // The stand-in core this build made.
    static QString standinCore();

    // Once per test case: the stand-in core as assets/singbox/sing-box.exe beside two rule sets.
    bool installAssets();
    // Before each test: a fresh data folder, a fresh port run, an empty proxy record and no
    // listeners. Tear the previous service down first.
    bool renew();
    // A port on 127.0.0.1 that accepts connections until the next renew(): where a node the
    // stand-in core can reach points.
    quint16 reachablePort();

    [[nodiscard]] QString assetsPath() const;
    [[nodiscard]] QString dataPath() const;
    [[nodiscard]] QString dataFile(const QString &name) const;
    [[nodiscard]] int controllerPortBase() const { return m_controllerBase; }
    [[nodiscard]] int mixedPortBase() const { return m_mixedBase; }

    // The core's files in the data folder, the assets from the assets folder; nothing from
    // the resources compiled into the client.
    [[nodiscard]] SingboxBinaryOptions binaryOptions() const;
    // Sets the port searches of `inputs` to the current run.
    void assignPorts(SingboxService::Inputs &inputs) const;
    // Fixed key and secret, no LAN access, no routing rules, no region groups, stray cores
    // ended by path, the current port run.
    [[nodiscard]] SingboxService::Inputs inputs() const;
    // 300 ms to count as running, the plain copy gone after 1.5 s, a 300 ms TUN gap.
    static SingboxServiceTimings shrunkTimings() { return {300, 1500, 300, {}, {}}; }

    // Installs the stand-in core into the data folder and builds the service on it, reached
    // through a counting channel. False when the core could not be installed. A service built
    // before is let go of unstopped.
    bool buildOnStandin(SingboxService::Inputs inputs, SingboxServiceTimings timings);
    // The same on a channel the test owns, which must outlive tearDown().
    bool buildOn(CoreChannel &coreChannel, SingboxService::Inputs inputs, SingboxServiceTimings timings);
    // Stops the service's core, then lets go of the service, the binary and the channels.
    void tearDown();

    // What buildOnStandin() / buildOn() made; the channels only for the stand-in.
    std::unique_ptr<CoreChannel> realChannel;
    std::unique_ptr<CountingChannel> channel;
    std::unique_ptr<SingboxBinary> binary;
    RecordingProxy proxy;
    // When set before a build, the service points this backend at the core instead of the
    // recording one (a real desktop setting under its keeper).
    SystemProxy *systemProxy = nullptr;
    std::unique_ptr<SingboxService> service;

private:
    bool build(CoreChannel &coreChannel, SingboxService::Inputs inputs, SingboxServiceTimings timings);
    void release();
};

} // namespace corvana::test
