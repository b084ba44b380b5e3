#pragma once

#include <QAbstractListModel>
#include <QLocale>
#include <vector>

#include "shared/QueryLogItem.h"

namespace ferrow::app {

// The rows of the logs page, newest first. A new list that continues the
// shown one (the same ids below some new ones) is applied as rows inserted
// at the top and removed at the bottom, so a list view keeps its place;
// anything else (a busy log whose newest entries are all new, a search) as
// rows whose values change, with rows added or removed at the end, so that
// a view keeps its delegates instead of making them all again.
class QueryLogListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TimeTextRole,
        StatusRole,
        StatusTextRole,
        DomainRole,
        CategoryRole,
    };

    explicit QueryLogListModel(QLocale locale = QLocale(), QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(items_.size()); }
    const std::vector<shared::QueryLogItem>& items() const { return items_; }
    void setItems(std::vector<shared::QueryLogItem> items);

    // "BLOCKED", "ALLOWED", "CACHE", "FAILED": English, the keys of their
    // translations (the row looks them up, so a language change shows at once).
    static QString statusText(shared::QueryStatus status);
    // The English display name of a category key (a key the application
    // does not know made readable; a level of a home tile, such as "Pro
    // Protection", by its tile's title); the row looks it up as well.
    static QString categoryText(const std::string& key);
    // The time with seconds in the locale's style ("5:10:23 AM", "05:10:23").
    static QString timeText(shared::Date timestamp, const QLocale& locale);

signals:
    void countChanged();

private:
    bool applyAsShift(std::vector<shared::QueryLogItem>& items);
    void applyInPlace(std::vector<shared::QueryLogItem>& items);
    void matchLength(std::vector<shared::QueryLogItem>& items);

    QLocale locale_;
    QString timeFormat_;  // the locale's time with seconds
    std::vector<shared::QueryLogItem> items_;
};

}  // namespace ferrow::app
