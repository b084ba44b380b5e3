/*
 * Holds the shown log entries and turns a new list into insert, remove and change signals rather
 * than a model reset. setItems() first tries applyAsShift(), which alters nothing unless the old
 * rows line up with the new list; applyInPlace() takes the other cases. Both end in matchLength(),
 * after which items_ equals the new list.
 */
#include "app/core/insights/QueryLogListModel.h"

#include <QDateTime>

#include "app/core/foundation/LocaleTimeFormat.h"
#include <algorithm>

#include "app/core/protection/CategoryCatalog.h"
#include "app/core/protection/ProtectionTile.h"
#include "shared/BlocklistCategory.h"

namespace ferrow::app {

QueryLogListModel::QueryLogListModel(QLocale locale, QObject* parent)
    : QAbstractListModel(parent), locale_(std::move(locale)), timeFormat_(LocaleTimeFormat::withSeconds(locale_)) {}

int QueryLogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QString QueryLogListModel::statusText(shared::QueryStatus status) {
    switch (status) {
        case shared::QueryStatus::blocked: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "BLOCKED"));
        // Leaves the switch for the common return below, which also serves a value outside the
        // enumeration.
        case shared::QueryStatus::allowed: break;
        case shared::QueryStatus::cacheHit: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "CACHE"));
        case shared::QueryStatus::failed: return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "FAILED"));
    }
    return QStringLiteral(QT_TRANSLATE_NOOP("Ferrow", "ALLOWED"));
}

QString QueryLogListModel::categoryText(const std::string& key) {
    if (auto category = shared::BlocklistCategory::fromRawValue(key)) {
        // A level of a home tile ("Pro Protection") names how much is
        // blocked, not what: the tile's title says what the name is.
        for (ProtectionTile tile : ProtectionTile::allCases()) {
            const auto levels = tile.levelCategories();
            if (std::find(levels.begin(), levels.end(), *category) != levels.end()) {
                return QString::fromUtf8(tile.title());
            }
        }
        const std::string_view name = category->englishDisplayName();
        return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    return QString::fromStdString(CategoryCatalog::displayName(key));
}

QString QueryLogListModel::timeText(shared::Date timestamp, const QLocale& locale) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(shared::unixSeconds(timestamp));
    return locale.toString(at.time(), LocaleTimeFormat::withSeconds(locale));
}

QVariant QueryLogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const shared::QueryLogItem& item = items_[static_cast<size_t>(index.row())];
    switch (role) {
        case IdRole: return QVariant::fromValue<qint64>(item.id);
        case TimeTextRole:
            return locale_.toString(QDateTime::fromSecsSinceEpoch(shared::unixSeconds(item.timestamp)).time(), timeFormat_);
        case StatusRole: return static_cast<int>(item.status);
        case StatusTextRole: return statusText(item.status);
        // Bytes that are not UTF-8 become replacement characters.
        case Qt::DisplayRole:
        case DomainRole: return QString::fromUtf8(item.domain.data(), static_cast<qsizetype>(item.domain.size()));
        case CategoryRole: return item.category ? categoryText(*item.category) : QString();
    }
    return {};
}

QHash<int, QByteArray> QueryLogListModel::roleNames() const {
    return {{IdRole, "entryId"},         {TimeTextRole, "timeText"}, {StatusRole, "status"},
            {StatusTextRole, "statusText"}, {DomainRole, "domain"},   {CategoryRole, "category"}};
}

// Finds the old first id in the new list. With 9, 8, 7 shown and 11, 10, 9, 8 given, two rows are
// added and two are common; they go in at the top, and matchLength() then removes 7.
bool QueryLogListModel::applyAsShift(std::vector<shared::QueryLogItem>& items) {
    if (items_.empty() || items.empty()) return false;
    const int64_t oldFirst = items_.front().id;
    auto found = std::find_if(items.begin(), items.end(),
                              [oldFirst](const shared::QueryLogItem& item) { return item.id == oldFirst; });
    if (found == items.end()) return false;
    const size_t added = static_cast<size_t>(found - items.begin());
    const size_t common = std::min(items.size() - added, items_.size());
    for (size_t i = 0; i < common; ++i) {
        // Whole entries are compared, not just ids, and before any row is touched, so that a false
        // return leaves both lists intact for applyInPlace().
        if (!(items[added + i] == items_[i])) return false;
    }
    if (added > 0) {
        beginInsertRows({}, 0, static_cast<int>(added) - 1);
        items_.insert(items_.begin(), items.begin(), items.begin() + static_cast<ptrdiff_t>(added));
        endInsertRows();
    }
    matchLength(items);
    return true;
}

void QueryLogListModel::applyInPlace(std::vector<shared::QueryLogItem>& items) {
    // Rows that stay change their values: a view keeps their delegates.
    const size_t common = std::min(items.size(), items_.size());
    // Starting at the row count means "nothing changed" unless the loop lowers it.
    size_t first = common;
    size_t last = 0;
    for (size_t i = 0; i < common; ++i) {
        if (items[i] == items_[i]) continue;
        // The moved-from entry is not read again: matchLength() takes entries only from beyond the
        // common rows.
        items_[i] = std::move(items[i]);
        first = std::min(first, i);
        last = i;
    }
    // One signal spans the first to the last changed row, equal rows between them included:
    // changes in rows 2 and 5 are announced as 2 to 5. It goes out before the length changes,
    // while both indexes are valid.
    if (first < common) emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
    matchLength(items);
}

// Only the tail is handled here, so the common rows must already be equal. The begin and end calls
// have to enclose the change to items_, as the model protocol demands; their row ranges are
// inclusive, hence the -1.
void QueryLogListModel::matchLength(std::vector<shared::QueryLogItem>& items) {
    // Rows past the end of the shorter list go, or come from the new one.
    if (items_.size() > items.size()) {
        beginRemoveRows({}, static_cast<int>(items.size()), static_cast<int>(items_.size()) - 1);
        items_.resize(items.size());
        endRemoveRows();
    } else if (items_.size() < items.size()) {
        const size_t from = items_.size();
        beginInsertRows({}, static_cast<int>(from), static_cast<int>(items.size()) - 1);
        items_.insert(items_.end(), std::make_move_iterator(items.begin() + static_cast<ptrdiff_t>(from)),
                      std::make_move_iterator(items.end()));
        endInsertRows();
    }
}

void QueryLogListModel::setItems(std::vector<shared::QueryLogItem> items) {
    const int before = count();
    // An unchanged list ends here, so a refresh without news sends no signals to the view.
    if (items == items_) return;
    if (!applyAsShift(items)) applyInPlace(items);
    // Compared with the count from before the whole update, so a shift that inserts two rows and
    // removes two does not report a change.
    if (count() != before) emit countChanged();
}

}  // namespace ferrow::app
