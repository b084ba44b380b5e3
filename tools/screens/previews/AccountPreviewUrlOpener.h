#pragma once

#include <QObject>
#include <QStringList>

namespace ferrow::app {

// A URL opener that only records what it was asked to open.
class AccountPreviewUrlOpener : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList urls READ urls NOTIFY urlsChanged)
public:
    using QObject::QObject;
    QStringList urls() const { return urls_; }
    Q_INVOKABLE void openUrl(const QString& url) {
        urls_ << url;
        emit urlsChanged();
    }

signals:
    void urlsChanged();

private:
    QStringList urls_;
};

}  // namespace ferrow::app
