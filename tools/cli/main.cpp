// corvana-cli: the client's pure logic on the command line, for debugging a build or a
// subscription and for scripted tests.

#include "base/app_logger.h"
#include "base/json_read.h"
#include "config/build_config.h"
#include "config/obfuscation.h"
#include "models/order_records.h"
#include "models/plan_data.h"
#include "models/subscribe_data.h"
#include "nodes/subscription.h"
#include "services/api_discovery.h"
#include "services/crypto_helper.h"
#include "services/panel_access.h"
#include "services/request.h"
#include "services/session.h"
#include "services/singbox/config_builder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int usage()
{
    std::fputs("usage: corvana-cli <command> [arguments]\n"
               "\n"
               "commands:\n"
               "  obfuscate TEXT     protect a build configuration value with this build's key\n"
               "  deobfuscate TEXT   reveal a protected value (unchanged when it is not one)\n"
               "  encrypt --secret S encrypt standard input as one payload message under S\n"
               "  decrypt --secret S decrypt the payload message on standard input (surrounding\n"
               "                     whitespace ignored); exits with 1 when it does not decrypt\n"
               "  discover --config FILE [--resolvers URL,URL,...]\n"
               "                     find the panel endpoint of a configuration table and print\n"
               "                     {\"base\": URL or null, \"guest\": guest configuration}\n"
               "  links [--filter REGEX]\n"
               "                     read the subscription text on standard input and print its\n"
               "                     node records as a JSON array; --filter drops the nodes whose\n"
               "                     name matches REGEX\n"
               "  panel-links --dialect NAME --uuid UUID\n"
               "                     read a JSON array of the panel's node objects on standard\n"
               "                     input and print, for each, its share link (null when it has\n"
               "                     none) as a JSON array; NAME is a backend_type such as XBoard\n"
               "                     or V2Board\n"
               "  core-config [--tun] [--allow-lan] [--no-region-groups] [--controller-port N]\n"
               "              [--mixed-port N] [--data-dir DIR] [--rules FILE] [--secret S]\n"
               "              [--lan-user NAME:PASSWORD] [--lan-port N]\n"
               "                     read a JSON array of node records on standard input and print\n"
               "                     the proxy core's configuration document; --rules names a JSON\n"
               "                     array of routing rules, --data-dir the directory of the core's\n"
               "                     files (default: the current one); --allow-lan adds the inbound\n"
               "                     for other machines only with --lan-user\n"
               "  subscription       read the \"data\" object of a user/getSubscribe answer on\n"
               "                     standard input and print the subscription record with its\n"
               "                     derived values (usage, remaining traffic, expiry) as JSON\n",
        stderr);
    return 2;
}

void writeTo(std::FILE *stream, const QByteArray &bytes)
{
    // The length is passed along, so a zero byte inside the data does not cut the output short,
    // and nothing is added at the end.
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

void printLine(const QString &text)
{
    writeTo(stdout, text.toUtf8() + '\n');
}

// "--secret S" as the only argument after the command.
std::optional<QString> secretArgument(const QStringList &args)
{
    // args[0] is the command itself, so the option and its value make three. With no value
    // returned, main falls through to the usage text.
    if (args.size() == 3 && args[1] == QLatin1String("--secret"))
        return args[2];
    return std::nullopt;
}

QByteArray readStandardInput()
{
    // Reads up to the end of the input, so at a terminal it waits until the user closes it. A
    // stream that cannot be opened looks the same as empty input. The input can be consumed once,
    // so a command must call this a single time.
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

// encrypt / decrypt: the payload cipher as a filter. Output is written exactly, without a
// trailing line feed, so it can be piped back in or compared byte for byte.
int runCipher(const QString &command, const QString &secret)
{
    // The bytes are taken as UTF-8, and sequences that are not valid become replacement
    // characters. Binary input therefore does not come back unchanged from encrypt followed by
    // decrypt.
    const QString input = QString::fromUtf8(readStandardInput());
    try {
        // A message never contains whitespace; trimming lets "echo … |" and files that end in
        // a line feed work. Plaintext is taken exactly as given.
        const QString output = command == QLatin1String("encrypt")
            ? corvana::CryptoHelper::encrypt(input, secret)
            : corvana::CryptoHelper::decrypt(input.trimmed(), secret);
        // Written only after the whole conversion succeeded: on an exception standard output stays
        // empty and the exit code is 1.
        writeTo(stdout, output.toUtf8());
        return 0;
    } catch (const std::exception &e) {
        writeTo(stderr, QByteArray(e.what()) + '\n');
        return 1;
    }
}

// Endpoint discovery for an operator's table: what a client built from it would activate.
// Standard output is one JSON document (the log goes to standard error, as in every command).
int runDiscover(const QStringList &args)
{
    QString configPath;
    std::optional<QStringList> resolvers;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--config"))
            configPath = args[i + 1];
        else if (args[i] == QLatin1String("--resolvers"))
            resolvers = args[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            return usage();
    }
    if (configPath.isEmpty() || args.size() % 2 == 0)
        return usage();
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly)) {
        writeTo(stderr, "cannot read " + configPath.toUtf8() + '\n');
        return 1;
    }
    const auto table = corvana::BuildConfig::fromTableJson(file.readAll());
    if (!table) {
        writeTo(stderr, configPath.toUtf8() + ": not a table of text values\n");
        return 1;
    }

    corvana::DiscoveryOptions options = corvana::DiscoveryOptions::fromConfig(*table);
    if (resolvers)
        options.resolvers = *resolvers;
    corvana::ApiClientOptions clientOptions;
    clientOptions.encrypt = options.encrypt;
    clientOptions.secret = options.apiSecret;
    corvana::RemoteConfig remote;
    corvana::PanelAccess panel(std::make_shared<corvana::Session>(std::make_shared<corvana::MemoryTokenStore>()));

    int status = 0;
    // Started from the event loop, so a discovery that finishes without waiting still ends it.
    QTimer::singleShot(0, [&] {
        [](corvana::DiscoveryOptions options, corvana::ApiClientOptions clientOptions, corvana::RemoteConfig &remote,
            corvana::PanelAccess &panel, int &status) -> QCoro::Task<> {
            try {
                const auto base
                    = co_await corvana::initApi(std::move(options), remote, panel, std::move(clientOptions));
                const nlohmann::ordered_json out
                    = {{"base", base ? nlohmann::ordered_json(base->toStdString()) : nlohmann::ordered_json(nullptr)},
                        {"guest", remote.all()}};
                writeTo(stdout, QByteArray::fromStdString(out.dump()) + '\n');
            } catch (const std::exception &e) {
                writeTo(stderr, QByteArray("discovery failed: ") + e.what() + '\n');
                status = 1;
            }
            QCoreApplication::exit(status);
        }(std::move(options), std::move(clientOptions), remote, panel, status);
    });
    QCoreApplication::exec();
    return status;
}

// Subscription debugging: what the client would make of a body. The parse summary goes to
// standard error so standard output stays one JSON document.
int runLinks(const QStringList &args)
{
    std::optional<QString> filter;
    if (args.size() == 3 && args[1] == QLatin1String("--filter"))
        filter = args[2];
    else if (args.size() != 1)
        return usage();

    const QString text = QString::fromUtf8(readStandardInput());
    corvana::NodeList nodes = corvana::SingboxSubscription::parseNodesFromSubscriptionText(text);
    if (filter)
        nodes = corvana::SingboxSubscription::applyNameFilter(nodes, *filter);
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (auto &node : nodes)
        out.push_back(std::move(node));
    writeTo(stdout,
        QByteArray::fromStdString(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) + '\n');
    return 0;
}

// Why outside JSON was refused, when it was a limit rather than plain malformed text (which
// the messages below already say).
QByteArray limitNote(const std::string &reason)
{
    // This literal must match the text that tryParse gives for plain syntax errors. If the two
    // drift apart, that reason is repeated after a message that already says it.
    if (reason.empty() || reason == "malformed JSON")
        return {};
    return " (" + QByteArray::fromStdString(reason) + ')';
}

// Panel node conversion: the links a build for that panel would make of its node list.
int runPanelLinks(const QStringList &args)
{
    // Optional, so that a second --dialect or --uuid is noticed: with the value already set the
    // name matches neither branch and ends in the usage text.
    std::optional<QString> dialect;
    std::optional<QString> uuid;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--dialect") && !dialect)
            dialect = args[i + 1];
        else if (args[i] == QLatin1String("--uuid") && !uuid)
            uuid = args[i + 1];
        else
            return usage();
    }
    // The command and two pairs make five. A stray sixth argument is not seen by the loop, which
    // needs a value after each name, so the count is checked here.
    if (!dialect || !uuid || args.size() != 5)
        return usage();

    const corvana::PanelDialect panelDialect = corvana::panelDialect(*dialect);

    std::string reason;
    const auto nodes = corvana::json::tryParse(readStandardInput().toStdString(), 0, corvana::json::kMaxDepth, &reason);
    if (!nodes || !nodes->is_array()) {
        writeTo(stderr, "standard input is not a JSON array of panel nodes" + limitNote(reason) + '\n');
        return 1;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    // Each node adds exactly one entry, a link or null, so the output has the length and order of
    // the input and can be matched to it by position.
    for (const auto &node : *nodes) {
        const auto link = corvana::SingboxSubscription::nativeToUri(*uuid, node, panelDialect);
        out.push_back(link ? nlohmann::ordered_json(link->toStdString()) : nlohmann::ordered_json(nullptr));
    }
    writeTo(stdout,
        QByteArray::fromStdString(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) + '\n');
    return 0;
}

// A JSON document from outside: no value (and a message) when it is not a JSON array.
std::optional<nlohmann::ordered_json> readJsonArray(const QByteArray &bytes, const QByteArray &what)
{
    std::string reason;
    auto value = corvana::json::tryParse(
        std::string_view(bytes.constData(), std::size_t(bytes.size())), 0, corvana::json::kMaxDepth, &reason);
    // Text that does not parse and text that parses to something else end in the same message. The
    // caller's what, a file path or "standard input", tells the user which of the two documents
    // was refused.
    if (!value || !value->is_array()) {
        writeTo(stderr, what + " is not a JSON array" + limitNote(reason) + '\n');
        return std::nullopt;
    }
    return value;
}

std::optional<int> portArgument(const QString &text)
{
    bool ok = false;
    // toInt clears ok for empty text, for text that is not a number and for a number too large for
    // int. Port 0 and 65536 convert but fail the range check.
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

// What the client would hand the core for these nodes and settings.
int runCoreConfig(const QStringList &args)
{
    corvana::ConfigInputs inputs;
    inputs.dataDir = QDir::currentPath();
    QString rulesPath;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &option = args[i];
        if (option == QLatin1String("--tun")) {
            inputs.tunMode = true;
        } else if (option == QLatin1String("--allow-lan")) {
            inputs.allowLan = true;
        } else if (option == QLatin1String("--no-region-groups")) {
            inputs.showRegionGroups = false;
        } else if (i + 1 < args.size()) {
            const QString &value = args[++i];
            if (option == QLatin1String("--controller-port") || option == QLatin1String("--mixed-port")) {
                const auto port = portArgument(value);
                if (!port)
                    return usage();
                (option == QLatin1String("--mixed-port") ? inputs.mixedPort : inputs.controllerPort) = *port;
            } else if (option == QLatin1String("--data-dir") && !value.isEmpty()) {
                inputs.dataDir = QDir::cleanPath(QDir(value).absolutePath());
            } else if (option == QLatin1String("--rules")) {
                rulesPath = value;
            } else if (option == QLatin1String("--secret")) {
                inputs.secret = value;
            } else if (option == QLatin1String("--lan-user") && value.indexOf(QLatin1Char(':')) > 0) {
                // The account of the inbound for other machines, "name:password".
                const qsizetype colon = value.indexOf(QLatin1Char(':'));
                inputs.lanUser = corvana::InboundUser{value.left(colon), value.mid(colon + 1)};
            } else if (option == QLatin1String("--lan-port")) {
                const auto port = portArgument(value);
                if (!port)
                    return usage();
                inputs.lanPort = *port;
            } else {
                return usage();
            }
        } else {
            return usage();
        }
    }
    // The core reads the paths on this machine, so they carry its separators.
    inputs.dataDir = QDir::toNativeSeparators(inputs.dataDir);

    if (!rulesPath.isEmpty()) {
        QFile file(rulesPath);
        if (!file.open(QIODevice::ReadOnly)) {
            writeTo(stderr, "cannot read " + rulesPath.toUtf8() + '\n');
            return 1;
        }
        const auto rules = readJsonArray(file.readAll(), rulesPath.toUtf8());
        if (!rules)
            return 1;
        inputs.customRules.assign(rules->begin(), rules->end());
    }

    const auto nodes = readJsonArray(readStandardInput(), "standard input");
    if (!nodes)
        return 1;
    corvana::NodeList list;
    list.reserve(nodes->size());
    for (const auto &node : *nodes) {
        if (!node.is_object()) {
            writeTo(stderr, "standard input: every node record must be a JSON object\n");
            return 1;
        }
        list.push_back(node);
    }
    writeTo(stdout, corvana::SingboxConfigBuilder::buildConfigForNodes(list, inputs) + '\n');
    return 0;
}

nlohmann::ordered_json optionalJson(const std::optional<long long> &value)
{
    // An absent value becomes null and not 0, so the key stays in the output and a reader can tell
    // "none" from a real zero.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json planJson(const corvana::PlanData &plan)
{
    // Created as an object at once: a default ordered_json is null and would be printed as null if
    // no period were added.
    nlohmann::ordered_json prices = nlohmann::ordered_json::object();
    for (const corvana::PeriodInfo &info : corvana::kPeriods) {
        // Periods without a prices key are left out. The others appear even when the plan has no
        // price for them, with null, so the set of keys is the same for each plan.
        if (!info.pricesKey.empty())
            prices[std::string(info.key)] = optionalJson(plan.price(info.period));
    }
    return {
        {"id", plan.id()},
        {"name", plan.name().toStdString()},
        {"content", plan.content().toStdString()},
        {"transferEnable", plan.transferEnable()},
        {"renew", plan.renew()},
        {"prices", std::move(prices)},
        {"isTrafficPack", plan.isTrafficPack()},
    };
}

// What the home tab would make of a subscription answer, with every derived value.
int runSubscription(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    std::string reason;
    const QByteArray input = readStandardInput();
    const auto data = corvana::json::tryParse(
        std::string_view(input.constData(), std::size_t(input.size())), 0, corvana::json::kMaxDepth, &reason);
    // Covers two cases with one exit: text that did not parse, where the parser's reason is
    // printed, and valid JSON of another kind, such as an array.
    if (!data || !data->is_object()) {
        writeTo(stderr, "standard input: " + QByteArray::fromStdString(data ? "not a JSON object" : reason) + '\n');
        return 1;
    }
    const auto record = corvana::SubscribeData::fromJson(*data);
    const auto formatted = record.expiredAtFormatted();
    // ordered_json prints keys in the order written here: the record's own fields first, then the
    // derived ones from usagePercent on. Absent optional values are printed as null.
    const nlohmann::ordered_json out = {
        {"planId", optionalJson(record.planId())},
        {"token", record.token().toStdString()},
        {"expiredAt", optionalJson(record.expiredAt())},
        {"u", record.u()},
        {"d", record.d()},
        {"transferEnable", record.transferEnable()},
        {"email", record.email().toStdString()},
        {"uuid", record.uuid().toStdString()},
        {"plan", record.plan() ? planJson(*record.plan()) : nlohmann::ordered_json(nullptr)},
        {"subscribeUrl", record.subscribeUrl().toStdString()},
        {"resetDay", optionalJson(record.resetDay())},
        {"usagePercent", record.usagePercent()},
        {"remainingTraffic", record.remainingTraffic()},
        {"isExpired", record.isExpired()},
        {"expiredAtFormatted",
            formatted ? nlohmann::ordered_json(formatted->toStdString()) : nlohmann::ordered_json(nullptr)},
        {"formattedUsed", corvana::formatTraffic(record.usedTraffic()).toStdString()},
        {"formattedTotal", corvana::formatTraffic(record.transferEnable()).toStdString()},
    };
    writeTo(stdout,
        QByteArray::fromStdString(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) + '\n');
    return 0;
}

// Reads standard input as JSON; prints the reason and gives none when it is not.
std::optional<corvana::json::Value> readJsonInput()
{
    std::string reason;
    const QByteArray input = readStandardInput();
    // Any JSON value is accepted, even a bare null, so checking the shape is left to the caller.
    // The message is already printed when no value comes back, and callers simply return 1.
    auto value = corvana::json::tryParse(
        std::string_view(input.constData(), std::size_t(input.size())), 0, corvana::json::kMaxDepth, &reason);
    if (!value)
        writeTo(stderr, "standard input: " + QByteArray::fromStdString(reason) + '\n');
    return value;
}

void printJson(const nlohmann::ordered_json &out)
{
    // The same output form as in the commands above: two-space indent, and replacement characters
    // in place of an exception for text that is not valid UTF-8.
    writeTo(stdout,
        QByteArray::fromStdString(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)) + '\n');
}

nlohmann::ordered_json money(corvana::Fen fen)
{
    // Gives the exact integer beside its display text, so scripts can compare amounts without
    // parsing a formatted price.
    return {{"fen", fen}, {"text", corvana::formatPriceCny(fen).toStdString()}};
}

// The shop's reading of a plan list: every plan's priced periods, as the buy sheet offers them.
int runPlans(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const auto data = readJsonInput();
    if (!data)
        return 1;
    // Declared outside the try block because the loop below needs it. An exception ends the
    // command before any output, so there is no partial list.
    QList<corvana::PlanData> plans;
    try {
        plans = corvana::plansFromPayload(&*data);
    } catch (const std::exception &error) {
        writeTo(stderr, QByteArray("standard input: ") + error.what() + '\n');
        return 1;
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const corvana::PlanData &plan : plans) {
        nlohmann::ordered_json periods = nlohmann::ordered_json::array();
        for (const corvana::PeriodInfo &info : corvana::kPeriods) {
            const auto price = plan.price(info.period);
            // A period without a price, or priced below 1 fen, is skipped, whereas planJson prints
            // null or 0 for it. A plan left with no periods is still listed, with an empty array.
            if (!price || *price < 1)
                continue;
            periods.push_back({{"period", std::string(info.key)}, {"price", *price},
                {"text", corvana::formatPriceCny(*price).toStdString()}});
        }
        out.push_back(
            {{"id", plan.id()}, {"name", plan.name().toStdString()}, {"transfer_enable", plan.transferEnable()},
                {"traffic_pack", plan.isTrafficPack()}, {"periods", std::move(periods)}});
    }
    printJson(out);
    return 0;
}

// The buy sheet's arithmetic on panel objects: plan step, then order step.
int runOrderTotal(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const auto input = readJsonInput();
    if (!input)
        return 1;
    if (!input->is_object()) {
        writeTo(stderr, "standard input: not a JSON object\n");
        return 1;
    }
    try {
        const corvana::json::Value *planObject = corvana::json::member(*input, "plan");
        // Thrown so that the catch at the end of the function prints it, with the same prefix and
        // exit code as errors from the fromJson calls.
        if (!planObject || !planObject->is_object())
            throw corvana::json::InputError("\"plan\" is not an object");
        const corvana::PlanData plan = corvana::PlanData::fromJson(*planObject);
        const QString period = corvana::json::qtext(*input, "period");
        // A period that the plan does not price counts as 0 and is not an error; the total then
        // comes out as 0 too.
        const corvana::Fen price = plan.price(period).value_or(0);

        const auto coupon = corvana::couponFromPayload(corvana::json::member(*input, "coupon"));
        // A coupon that is absent or not meant for this period gives a discount of 0, and applies
        // is printed so that the two can be told from a real discount.
        const bool applies = coupon && coupon->appliesTo(period);
        const corvana::Fen discount = applies ? coupon->discountAmount(price) : 0;
        // Keeps the total between 0 and the price: 1000 with a discount of 1500 gives 0, and a
        // negative discount cannot raise it above 1000. The inner max is needed because std::clamp
        // requires the upper bound not to be below the lower one, which a negative price would
        // break.
        const corvana::Fen total = std::clamp<corvana::Fen>(price - discount, 0, std::max<corvana::Fen>(price, 0));

        std::optional<corvana::PaymentData> method;
        if (const auto *payment = corvana::json::member(*input, "payment"); payment && payment->is_object())
            method = corvana::PaymentData::fromJson(*payment);
        std::optional<corvana::OrderDetail> order;
        if (const auto *object = corvana::json::member(*input, "order"); object && object->is_object())
            order = corvana::OrderDetail::fromJson(*object);
        // Once an order is given, its own amount replaces the total worked out above. With a total
        // of 800 and an order of 750 the base is 750; an order that has no amount counts as 0.
        const corvana::Fen base = order ? order->totalAmount.value_or(0) : total;
        // The fee rule depends on the step: with an order it is read from the order and the
        // method, before that from the total and the method. A null method stands for no payment
        // object in the input.
        const corvana::Fen fee = order ? corvana::sheetFee(order, method ? &*method : nullptr)
                                       : corvana::detailPageFee(total, method ? &*method : nullptr);

        // total is the plan step's result and total_amount the base that the fee and amount due
        // rest on. They are equal without an order and may differ with one.
        printJson({{"period", period.toStdString()}, {"price", money(price)}, {"coupon_applies", applies},
            {"discount", money(discount)}, {"total", money(total)}, {"total_amount", money(base)},
            {"handling_fee", money(fee)}, {"amount_due", money(corvana::amountDue(base, fee))}});
    } catch (const std::exception &error) {
        writeTo(stderr, QByteArray("standard input: ") + error.what() + '\n');
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // Messages and plaintext pass through byte for byte, without CRLF translation.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    // Standard output carries each command's result alone (a JSON document, a line), so that
    // it can be piped; the log, warnings included, goes to standard error in every command.
    corvana::setLogConsole(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();

    const QString command = args.first();
    if ((command == QLatin1String("obfuscate") || command == QLatin1String("deobfuscate")) && args.size() == 2) {
        printLine(command == QLatin1String("obfuscate") ? corvana::obfuscate(args[1]) : corvana::deobfuscate(args[1]));
        return 0;
    }
    if (command == QLatin1String("encrypt") || command == QLatin1String("decrypt")) {
        if (const auto secret = secretArgument(args))
            return runCipher(command, *secret);
    }
    if (command == QLatin1String("discover"))
        return runDiscover(args);
    if (command == QLatin1String("links"))
        return runLinks(args);
    if (command == QLatin1String("panel-links"))
        return runPanelLinks(args);
    if (command == QLatin1String("core-config"))
        return runCoreConfig(args);
    if (command == QLatin1String("subscription"))
        return runSubscription(args);
    if (command == QLatin1String("plans"))
        return runPlans(args);
    if (command == QLatin1String("order-total"))
        return runOrderTotal(args);
    return usage();
}
