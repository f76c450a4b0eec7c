/*
 * Prepares the folders, port bases and objects a core service test runs on, and takes them down in
 * dependency order. installAssets() fills the folder the core is installed from; renew() replaces
 * the data folder, ports and listeners, which inputs() and binaryOptions() then read. A build
 * first releases what an earlier build made, then installs the core and constructs the service
 * over the channel and the binary object. renew() has to come before inputs(), since the port
 * bases are zero until then.
 */
#include "support/core_fixture.h"

#include "platform/stray_processes.h"
#include "support/free_ports.h"
#include "support/local_http_server.h"

#include <QDir>
#include <QFile>

namespace corvana::test {

bool useFreePorts(SingboxService::Inputs &inputs)
{
    // Were the probe count 10 and the first free port 40000, the controller search would begin at
    // 40000 and the mixed one at 40010.
    const int first = freePortRun(2 * SingboxService::kPortProbeCount);
    // On failure `inputs` keeps the bases it came with.
    if (first <= 0)
        return false;
    inputs.controllerPortBase = first;
    inputs.mixedPortBase = first + SingboxService::kPortProbeCount;
    return true;
}

QString CoreFixture::standinCore()
{
    return QStringLiteral(CORVANA_STANDIN_CORE);
}

bool CoreFixture::installAssets()
{
    m_assets = std::make_unique<QTemporaryDir>();
    const QString folder = m_assets->path() + QStringLiteral("/assets/singbox/");
    if (!m_assets->isValid() || !QDir().mkpath(folder)
        || !QFile::copy(standinCore(), folder + QStringLiteral("sing-box.exe")))
        return false;
    for (const char *name : {"geoip-cn.srs", "geosite-cn.srs"}) {
        QFile file(folder + QLatin1String(name));
        // The space after \x01 ends the hex escape; a hex digit directly behind it would be read
        // as part of the same byte.
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArrayLiteral("SRS\x01 development rule set")) < 0)
            return false;
    }
    return true;
}

bool CoreFixture::renew()
{
    m_data = std::make_unique<QTemporaryDir>();
    SingboxService::Inputs ports;
    const bool found = useFreePorts(ports);
    // Without a free run these are the defaults of Inputs, so a false result must stop the test.
    m_controllerBase = ports.controllerPortBase;
    m_mixedBase = ports.mixedPortBase;
    proxy.calls.clear();
    proxy.failSet = false;
    m_listeners.clear();
    return m_data->isValid() && found;
}

quint16 CoreFixture::reachablePort()
{
    m_listeners.push_back(std::make_unique<QTcpServer>());
    // No port is named, so the system picks one; the server stays in m_listeners because
    // destroying it would close the port.
    m_listeners.back()->listen(QHostAddress::LocalHost);
    return m_listeners.back()->serverPort();
}

QString CoreFixture::assetsPath() const
{
    return m_assets ? m_assets->path() : QString();
}

QString CoreFixture::dataPath() const
{
    return m_data ? m_data->path() : QString();
}

QString CoreFixture::dataFile(const QString &name) const
{
    // Needs renew() first: with no data folder the result is "/" plus the name, a path at the file
    // system root.
    return dataPath() + QLatin1Char('/') + name;
}

SingboxBinaryOptions CoreFixture::binaryOptions() const
{
    SingboxBinaryOptions options;
    options.baseDir = dataPath();
    options.bundleRoot = QStringLiteral(":/no-bundle/");
    options.workingDir = assetsPath();
    options.applicationDir = assetsPath();
    return options;
}

void CoreFixture::assignPorts(SingboxService::Inputs &inputs) const
{
    inputs.controllerPortBase = m_controllerBase;
    inputs.mixedPortBase = m_mixedBase;
}

SingboxService::Inputs CoreFixture::inputs() const
{
    SingboxService::Inputs in;
    in.allowLan = [] { return false; };
    in.customRules = [] { return std::vector<nlohmann::ordered_json>{}; };
    in.showRegionGroups = [] { return false; };
    in.configKey = [] { return kConfigKey; };
    in.killStrayProcesses = killStrayCoreProcesses;
    in.newSecret = [] { return kSecret; };
    assignPorts(in);
    return in;
}

bool CoreFixture::buildOnStandin(SingboxService::Inputs inputs, SingboxServiceTimings timings)
{
    // Must come before the new channels are stored, because release() resets those same members.
    release();
    realChannel = createCoreChannel();
    channel = std::make_unique<CountingChannel>(*realChannel);
    return build(*channel, std::move(inputs), std::move(timings));
}

bool CoreFixture::buildOn(CoreChannel &coreChannel, SingboxService::Inputs inputs, SingboxServiceTimings timings)
{
    release();
    return build(coreChannel, std::move(inputs), std::move(timings));
}

bool CoreFixture::build(CoreChannel &coreChannel, SingboxService::Inputs inputs, SingboxServiceTimings timings)
{
    binary = std::make_unique<SingboxBinary>(coreChannel, binaryOptions());
    // The outcome is only returned at the end, so the service exists even when the install gave
    // false.
    const bool installed = await(binary->ensureBinaryFromAssetsIfMissing());
    service = std::make_unique<SingboxService>(
        coreChannel, *binary, systemProxy ? *systemProxy : proxy, std::move(inputs), std::move(timings));
    return installed;
}

void CoreFixture::tearDown()
{
    // The stop is awaited while the channel and the binary object it may need still exist.
    if (service)
        await(service->stop());
    release();
}

void CoreFixture::release()
{
    // Users go before what they refer to: the service first, and the counting channel before the
    // real one it holds by reference.
    service.reset();
    binary.reset();
    channel.reset();
    realChannel.reset();
}

} // namespace corvana::test
