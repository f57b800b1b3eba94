/*
 * Decides which of three ways to cut a recording can be offered and words a text for each. The
 * modes, the enabled checks and the texts are worked out afresh on each call from the three stored
 * values, so a setter has nothing to refresh beyond emitting the shared change signal.
 */
#include "split_mode.h"

#include "app/recorder/widgets/recorder_format.h"
#include "vlm_kit/src/service/vlm_translator.h"

#include <chrono>

SplitChoices::SplitChoices(int bookmarkCount, std::optional<qint64> playheadMicros, int topicCount, QObject* parent)
    : QObject(parent), _bookmarkCount(bookmarkCount), _playheadMicros(playheadMicros), _topicCount(topicCount) {}

void SplitChoices::setBookmarkCount(int count) {
    if (_bookmarkCount == count) return;
    _bookmarkCount = count;
    Q_EMIT changed();
}

void SplitChoices::setPlayheadValue(qint64 micros) {
    // Every negative number becomes "none" before the comparison, so going from -1 to -7 emits
    // nothing, while 0 is a real playhead at the start.
    const std::optional<qint64> value = micros < 0 ? std::nullopt : std::optional<qint64>(micros);
    if (_playheadMicros == value) return;
    _playheadMicros = value;
    Q_EMIT changed();
}

void SplitChoices::setTopicCount(int count) {
    if (_topicCount == count) return;
    _topicCount = count;
    Q_EMIT changed();
}

std::optional<SplitMode> SplitChoices::modeOf(SplitMode line) const {
    switch (line) {
    case SplitMode::atBookmarks:
        // One bookmark already gives two parts, whereas a split by topic needs two topics to do
        // so.
        if (_bookmarkCount >= 1) return line;
        break;
    case SplitMode::atPlayhead:
        if (_playheadMicros) return line;
        break;
    case SplitMode::byTopic:
        if (_topicCount >= 2) return line;
        break;
    }
    return std::nullopt;
}

bool SplitChoices::isEnabled(int line) const {
    // The range check comes before the cast, so an index such as 3 gives false instead of an enum
    // value without a name.
    return line >= 0 && line <= 2 && modeOf(SplitMode(line)).has_value();
}

QString SplitChoices::modeName(int line) const {
    return line >= 0 && line <= 2 ? kSplitModeNames.name(SplitMode(line)) : QString();
}

QString SplitChoices::bookmarksText() const {
    // Cutting at n bookmarks leaves n + 1 parts, and the parts choose the plural form: 1 bookmark
    // is worded for 2.
    return VlmTranslator::instance().plural(QStringLiteral("split.bookmarks.label"), double(_bookmarkCount + 1),
                                            QVariantList{_bookmarkCount, _bookmarkCount + 1});
}

QString SplitChoices::playheadText() const {
    if (!_playheadMicros) return VlmTranslator::instance().t(QStringLiteral("split.playhead.disabled"));
    return VlmTranslator::instance().t(QStringLiteral("split.playhead.label"),
                                       QVariantList{RecorderFormat::clock(std::chrono::microseconds(*_playheadMicros))});
}

QString SplitChoices::topicsText() const {
    return VlmTranslator::instance().plural(QStringLiteral("split.topics.label"), double(_topicCount),
                                            QVariantList{_topicCount});
}
