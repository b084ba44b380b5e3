/*
 * Splits a link by hand into scheme, route and query items, and turns three known routes into a
 * pending destination. handleURL() drives the work: parse(), the scheme check, a map of the
 * parameters, then one branch for each route. The pending destination and the processing flag are
 * the state behind it; a recognised link leaves both set until clearPendingDestination() resets
 * them. Their setters signal real changes only.
 */
#include "app/core/shell/DeepLinkRouter.h"

#include <QMap>
#include <QUrl>

namespace ferrow::app {

namespace {

// A scheme starts with an ASCII letter; digits, plus, minus and dot count from the second
// character on. QChar::isLetter() would also let in letters outside ASCII.
bool isSchemeChar(QChar c, bool first) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
    return !first && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.');
}

// Percent decoding turns %20 into a space but leaves a plus sign as it is.
QString decode(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

// A route as it may appear in a log line: printable, at most 64 characters.
QString loggable(const QString& text) {
    QString out;
    // Control characters such as line breaks become question marks, so one link stays on one log
    // line.
    for (QChar c : text.left(64)) out += c.isPrint() ? c : QChar(u'?');
    if (text.size() > 64) out += QStringLiteral("…");
    return out;
}

}  // namespace

DeepLinkRouter::DeepLinkRouter(platform::Logger logger, QObject* parent)
    : QObject(parent), logger_(std::move(logger)) {}

bool DeepLinkRouter::isDeepLink(const QString& text) {
    return text.startsWith(QLatin1String(scheme) + QLatin1Char(':'));
}

DeepLinkRouter::ParsedUrl DeepLinkRouter::parse(const QString& url) {
    ParsedUrl parsed;
    const qsizetype colon = url.indexOf(u':');
    if (colon <= 0) return parsed;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeChar(url[i], i == 0)) return parsed;
    }
    parsed.scheme = url.left(colon);
    QString rest = url.mid(colon + 1);
    // The fragment goes first, so a question mark behind the # does not start a query.
    if (qsizetype hash = rest.indexOf(u'#'); hash >= 0) rest.truncate(hash);
    QString query;
    if (qsizetype question = rest.indexOf(u'?'); question >= 0) {
        query = rest.mid(question + 1);
        rest.truncate(question);
    }
    QString host;
    QString path = rest;
    if (rest.startsWith(QLatin1String("//"))) {
        const qsizetype slash = rest.indexOf(u'/', 2);
        QString authority = slash < 0 ? rest.mid(2) : rest.mid(2, slash - 2);
        path = slash < 0 ? QString() : rest.mid(slash);
        if (qsizetype at = authority.lastIndexOf(u'@'); at >= 0) authority = authority.mid(at + 1);
        // A closing bracket marks an IPv6 literal without a port, whose last colon belongs to the
        // address.
        if (qsizetype port = authority.lastIndexOf(u':'); port >= 0 && !authority.endsWith(u']')) {
            authority.truncate(port);
        }
        host = decode(authority);
    }
    if (!host.isEmpty()) {
        parsed.route = host;
    } else {
        QString route = decode(path);
        while (route.startsWith(u'/')) route.remove(0, 1);
        while (route.endsWith(u'/')) route.chop(1);
        parsed.route = route;
    }
    if (!query.isEmpty()) {
        // Splitting comes before decoding, so an encoded %26 or %3D stays part of a name or value.
        for (const QString& item : query.split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = item.indexOf(u'=');
            if (eq < 0) parsed.queryItems.append({decode(item), QString()});
            else parsed.queryItems.append({decode(item.left(eq)), decode(item.mid(eq + 1))});
        }
    }
    return parsed;
}

void DeepLinkRouter::setProcessing(bool value) {
    if (processing_ == value) return;
    processing_ = value;
    emit isProcessingDeepLinkChanged();
}

void DeepLinkRouter::setPendingDestination(const DeepLinkDestination& destination) {
    if (pending_ == destination) return;
    pending_ = destination;
    emit pendingDestinationChanged();
}

bool DeepLinkRouter::handleURL(const QString& url) {
    const ParsedUrl parsed = parse(url);
    logger_.info("Handling deep link with scheme %s", parsed.scheme ? qPrintable(loggable(*parsed.scheme)) : "nil");
    if (!parsed.scheme || *parsed.scheme != QLatin1String(scheme)) {
        logger_.error("Ignoring non-ferrow URL scheme: %s", parsed.scheme ? qPrintable(loggable(*parsed.scheme)) : "nil");
        return false;
    }
    // Raised before the destination is set, so a slot on pendingDestinationChanged already reads
    // the flag as true.
    setProcessing(true);
    QMap<QString, QString> params;  // a later item replaces an earlier one
    for (const auto& [name, value] : parsed.queryItems) params.insert(name, value);
    QStringList names = params.keys();
    for (QString& name : names) name = loggable(name);
    logger_.info("Deep link path: %s, params: [%s]", qPrintable(loggable(parsed.route)),
                 qPrintable(names.join(QStringLiteral(", "))));

    if (parsed.route == QLatin1String("reset-password")) {
        const QString token = params.value(QStringLiteral("token"));
        // An absent and an empty token end alike: the screen is still opened, with an empty token,
        // and the link counts as handled.
        if (!token.isEmpty()) {
            setPendingDestination(DeepLinkDestination::resetPassword(token));
            logger_.info("Set destination: resetPassword with token");
        } else {
            logger_.error("reset-password deep link missing token parameter");
            setPendingDestination(DeepLinkDestination::resetPassword(QString()));
        }
        return true;
    }
    if (parsed.route == QLatin1String("verify-email")) {
        auto it = params.constFind(QStringLiteral("code"));
        // Stays unset only when the link has no code item; an item with an empty value still
        // counts as a code.
        std::optional<QString> code;
        if (it != params.constEnd()) code = it.value();
        setPendingDestination(DeepLinkDestination::verifyEmail(code));
        logger_.info("Set destination: verifyEmail %s", code ? "with code" : "without code");
        return true;
    }
    if (parsed.route == QLatin1String("account")) {
        setPendingDestination(DeepLinkDestination::of(DeepLinkDestination::Kind::account));
        logger_.info("Set destination: account");
        return true;
    }
    logger_.error("Unknown deep link path: %s", qPrintable(loggable(parsed.route)));
    setProcessing(false);
    return false;
}

// Slots on pendingDestinationChanged run while the processing flag is still up; it drops
// afterwards.
void DeepLinkRouter::clearPendingDestination() {
    setPendingDestination(DeepLinkDestination::of(DeepLinkDestination::Kind::none));
    setProcessing(false);
    logger_.info("Cleared pending destination");
}

}  // namespace ferrow::app
