#pragma once

#include <QSet>
#include <QString>
#include <QTranslator>
#include <mutex>

#include "platform/Logger.h"

namespace ferrow::app {

// A translator of the application's texts. Every text lives in the one
// context "Ferrow" with its English text as the key, whatever context the
// caller names (qsTr in any QML file finds it). A translation whose format
// placeholders differ from the English text's is not used: the caller
// gets the English text, and a warning is logged once per text.
class CheckedTranslator : public QTranslator {
    Q_OBJECT
public:
    static constexpr const char* context = "Ferrow";

    explicit CheckedTranslator(platform::Logger logger, QObject* parent = nullptr);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;

private:
    platform::Logger logger_;
    mutable std::mutex mutex_;
    mutable QSet<QByteArray> warned_;
};

}  // namespace ferrow::app
