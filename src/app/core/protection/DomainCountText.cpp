#include "app/core/protection/DomainCountText.h"

namespace ferrow::app {

QString DomainCountText::compact(int64_t count) {
    if (count >= 1'000'000) return QString::asprintf("%.1fM", double(count) / 1'000'000);
    if (count >= 1'000) return QString::asprintf("%.0fK", double(count) / 1'000);
    return QString::number(count);
}

QString DomainCountText::entries(int64_t count) { return compact(count) + QStringLiteral(" entries"); }

}  // namespace ferrow::app
