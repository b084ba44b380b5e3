#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <optional>

#include "app/core/shell/DeepLinkDestination.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Turns `ferrow:` links into a pending destination that the screens act on:
// ferrow://reset-password?token=T, ferrow://verify-email[?code=C],
// ferrow://account (the route is the host, or the path without slashes when
// there is no host). Scheme and route compare case-sensitively. Logs carry
// the scheme, the route and the names of the query items, never their
// values (tokens and codes). Main thread.
class DeepLinkRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isProcessingDeepLink READ isProcessingDeepLink NOTIFY isProcessingDeepLinkChanged)
public:
    static constexpr const char* scheme = "ferrow";

    // A URL split the way the router reads it.
    struct ParsedUrl {
        std::optional<QString> scheme;
        QString route;
        QList<QPair<QString, QString>> queryItems;  // percent-decoded, in order
    };

    explicit DeepLinkRouter(platform::Logger logger, QObject* parent = nullptr);

    // True when the URL is of the scheme and its route known (the destination is then set).
    Q_INVOKABLE bool handleURL(const QString& url);
    const DeepLinkDestination& pendingDestination() const { return pending_; }
    void setPendingDestination(const DeepLinkDestination& destination);
    bool isProcessingDeepLink() const { return processing_; }
    Q_INVOKABLE void clearPendingDestination();

    static ParsedUrl parse(const QString& url);
    // Whether text starts with "ferrow:" (exact case).
    static bool isDeepLink(const QString& text);

signals:
    void pendingDestinationChanged();
    void isProcessingDeepLinkChanged();

private:
    void setProcessing(bool value);

    platform::Logger logger_;
    DeepLinkDestination pending_;
    bool processing_ = false;
};

}  // namespace ferrow::app
