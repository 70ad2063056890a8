/*
 * Tests three parts of the loading progress display: the text written for a Load_Progress count,
 * the pace that decides when an update is due, and the object that holds the text and signals a
 * change. Counts are grouped by commas. The text gains "of" and a total only when the total is
 * marked known, even if that total is zero.
 */
#include "interface/loading_progress.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(Loading_Progress_Text, CountsInGroupsOfThreeAndNamesTheTotalOnceKnown)
{
    struct Case {
        Load_Progress progress;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, false}, "0"},
        {{999, 0, false}, "999"},
        {{1000, 0, false}, "1,000"},
        {{12345, 0, false}, "12,345"},
        {{1234567, 0, false}, "1,234,567"},
        {{0, 0, true}, "0 of 0"},
        {{12345, 50000, true}, "12,345 of 50,000"},
        {{100000, 100000, true}, "100,000 of 100,000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(loading_progress_text(c.progress), c.text) << c.text;
}

// Nothing is due before 500 ms; after that, each update is due 100 ms after the call that last
// returned true. So 600 is due but 650 is not, and once 1000 is due, 1099 is not and 1100 is.
TEST(Loading_Progress_Pace, NothingInTheFirstHalfSecondThenAtMostTenASecond)
{
    using std::chrono::milliseconds;
    const Progress_Pace::Clock::time_point start{};
    Progress_Pace pace(start);
    struct Step {
        int at_ms;
        bool due;
    };
    const Step steps[] = {{0, false}, {100, false}, {499, false}, {500, true}, {501, false}, {599, false},
        {600, true}, {650, false}, {1000, true}, {1099, false}, {1100, true}};
    for (const Step& step : steps)
        EXPECT_EQ(pace.due(start + milliseconds(step.at_ms)), step.due) << step.at_ms << " ms";
}

TEST(Loading_Progress_Object, AnnouncesOnlyAChange)
{
    Loading_Progress progress;
    QSignalSpy changes(&progress, &Loading_Progress::text_changed);
    progress.write_text("1 of 2");
    // Writing the same text again emits nothing, so only the first write and the change to "" are
    // counted.
    progress.write_text("1 of 2");
    progress.write_text("");
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(progress.read_text(), "");
}

} // namespace
