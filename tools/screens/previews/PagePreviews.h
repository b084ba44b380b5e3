#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "screens/previews/PageHarness.h"

namespace ferrow::app {

// The trusted networks, exceptions and parental control pages in their
// states, each with models over canned answers (no daemon, no network), for
// tools/screens and the page tests. Made once, on first use, after the
// application object exists.
class PagePreviews {
public:
    struct Preview {
        PageHarness::Page page;
        QVariantMap properties;
    };

    static PagePreviews& shared();
    ~PagePreviews();

    const QList<Preview>& previews() const { return previews_; }

private:
    PagePreviews();
    struct Fakes;
    std::unique_ptr<Fakes> fakes_;
    QList<Preview> previews_;
};

}  // namespace ferrow::app
