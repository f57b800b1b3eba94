#pragma once

// The texts of the review dialog: the rows' titles and subtitles, the summary
// with its warnings and the VDA 5050 hint box, and the detail pane of the
// selected item, as plain values the screen lays out.

#include "app/documentation/widgets/review_viewmodel.h"

#include <QString>
#include <QVariantMap>

class ReviewTexts {
public:
    ReviewTexts() = delete;

    // The most concrete topics a template's detail lists before "…".
    static constexpr int kShownInstances = 12;

    static QString titleOf(const ReviewItem& item);
    static QString subtitleOf(const ReviewItem& item, ReviewTab tab);
    // "n topics", with " · replaces n topics" when the template replaces
    // documented nodes.
    static QString templateSummary(const NewItem& item);

    // {line, warning ("" for none), errors (texts), hint ("" for none)}.
    static QVariantMap summaryOf(ReviewViewmodel& review);
    // {kind: "" | "new" | "changed" | "notSeen", heading, …} for `selected`.
    static QVariantMap detailOf(const ReviewViewmodel& review);
};
