/*
 * Runs the PDF export from a composed report to a finished file and reads that file back with
 * pdfinfo, pdftotext and pdfimages. A test alters the document or the resolver first; the exporter
 * then asks the resolver for picture bytes, and writePdf stores the result in a temporary folder
 * for the tools. The request log of MapResolver shows how far an export came before it stopped.
 * Refusals arrive as MeetingReportPDFError, a cancel as CancellationError. In the three-topic
 * report page 1 holds the summary and lists, and topic n is on page n + 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <stop_token>

#include "Foundation/Json/Json.h"
#include "Platform/Crypto/Sha256.h"
#include "ReportTestSupport.h"
#include "ZentavoMeeting/MeetingFixtures.h"
#include "ZentavoMeeting/Report/MeetingBundleAssetResolver.h"
#include "ZentavoMeeting/Report/MeetingReportComposer.h"
#include "ZentavoMeeting/Report/MeetingReportPDFExporter.h"

namespace zentavo::meeting {

namespace meeting_report_pdf_exporter_tests {
namespace {

namespace fx = fixtures;
using testing::TempFolder;
using PDFCase = MeetingReportPDFError::Case;

// The margins leave 612 - 2 × 48 = 516 points of text width, the figure behind the picture sizes
// expected below.
const MeetingReportPDFConfiguration letter{612, 792, 48, "Zentavo Tests"};

// Hands out bytes by path and counts the requests.
class MapResolver final : public ReportAssetDataResolving {
public:
    // Keyed by the reference's relative path; its digest and size are not looked at here.
    std::map<std::string, std::vector<std::uint8_t>> files;
    // Mutable because data() is const. The order of the entries is the order in which the exporter
    // asked.
    mutable std::vector<std::string> requests;

    std::vector<std::uint8_t> data(const MeetingAssetReference& reference) const override {
        // Recorded before the lookup, so a request that then throws is counted too. Tests that
        // expect no requests can therefore pass an empty resolver.
        requests.push_back(reference.relativePath());
        const auto it = files.find(reference.relativePath());
        if (it == files.end()) throw ReportAssetResolutionError(ReportAssetResolutionError::Case::unreadableAsset, reference.relativePath());
        return it->second;
    }
};

// Topics t1 (screenshot cand-1 at 0:05), t2 (clip cand-2, 0:12–0:15), t3 (no visual).
MeetingReportDocument threeTopicReport() {
    MeetingBundle bundle = fx::bundle();
    bundle.topics = {fx::topic("t1"), fx::topic("t2"), fx::topic("t3")};
    bundle.topics[0].title = "Release plan";
    bundle.topics[1].title = "Budget";
    bundle.topics[2].title = "Hiring";
    // The candidate names decide the asset paths that picturesFor() must serve: cand-1.png for the
    // screenshot, cand-2-thumb.png for the clip.
    bundle.visualSelections = {fx::selection("t1", VisualSelectionKind::screenshot, "cand-1"),
                               fx::selection("t2", VisualSelectionKind::clip, "cand-2"),
                               fx::selection("t3", VisualSelectionKind::noVisual, std::nullopt)};
    return MeetingReportComposer::compose(bundle, ReportID("r-1"), Date{1765550000.5});
}

// The document is ignored: the same two files come back for any report, so a test that changes
// asset paths has to bring its own resolver. The clip is served as its thumbnail, since the
// exporter does not ask for the video.
MapResolver picturesFor(const MeetingReportDocument&) {
    MapResolver resolver;
    resolver.files["visuals/cand-1.png"] = testing::pngBytes(800, 450);
    resolver.files["visuals/cand-2-thumb.png"] = testing::pngBytes(640, 480, 0.8, 0.2, 0.2);
    return resolver;
}

// Returns the error so that callers can check its case and message. An exception of another type
// passes through and fails the calling test.
MeetingReportPDFError exportError(const MeetingReportDocument& document, const ReportAssetDataResolving& resolver,
                                  const MeetingReportPDFConfiguration& configuration = letter) {
    try {
        (void)MeetingReportPDFExporter(configuration).exportPDF(document, resolver);
    } catch (const MeetingReportPDFError& error) {
        return error;
    }
    // Marks the test as failed without ending it; the error returned below merely gives the caller
    // a value to go on with.
    ADD_FAILURE() << "the export succeeded";
    return MeetingReportPDFError::emptyDocument();
}

TEST(MeetingReportPDFExporter, ConfigurationValidity) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first row sits on the smallest accepted values, and 319, 479 and 23.9 each fall just
    // below one of them. Margins must also leave room: 2 × 160 uses up a width of 320, and 2 × 240
    // a height of 480. NaN compares false with everything, so a check that only looks for values
    // below a minimum would let it pass.
    const std::vector<std::pair<MeetingReportPDFConfiguration, bool>> rows{
        {{320, 480, 24, ""}, true},   {{612, 792, 48, "x"}, true},  {{320, 480, 23.9, ""}, false},
        {{319, 480, 24, ""}, false},  {{320, 479, 24, ""}, false},  {{320, 480, 160, ""}, false},
        {{400, 480, 240, ""}, false}, {{nan, 480, 24, ""}, false},  {{320, 480, nan, ""}, false},
    };
    for (const auto& [configuration, valid] : rows) EXPECT_EQ(configuration.isValid(), valid) << configuration.pageWidthPoints;

    MapResolver resolver;
    const auto error = exportError(threeTopicReport(), resolver, {320, 480, 23.9, ""});
    EXPECT_EQ(error.message(), "PDF page configuration is invalid.");
    // The configuration is checked before any picture is asked for.
    EXPECT_TRUE(resolver.requests.empty());
}

TEST(MeetingReportPDFExporter, ConfigurationJson) {
    const auto json = json::encode(letter);
    // Position 0 means the width is the first key, and the value is written as 612 without a
    // decimal part.
    EXPECT_EQ(json.find(R"({"pageWidthPoints":612)"), 0u) << json;
    EXPECT_EQ(json::decode<MeetingReportPDFConfiguration>(json), letter);
    // Keys may come in any order and the unknown x is ignored. A page of 2 × 1 points with margins
    // of 10 is read as it stands: decoding does not apply isValid(), the export does.
    EXPECT_EQ(json::decode<MeetingReportPDFConfiguration>(R"({"creator":"c","marginPoints":10,"pageHeightPoints":1,"pageWidthPoints":2,"x":0})"),
              (MeetingReportPDFConfiguration{2, 1, 10, "c"}));
    // The creator is missing, and it has no default when read.
    EXPECT_ANY_THROW((void)json::decode<MeetingReportPDFConfiguration>(R"({"pageWidthPoints":2,"pageHeightPoints":1,"marginPoints":10})"));
}

TEST(MeetingReportPDFExporter, DurationAndActionTexts) {
    // Part seconds are cut off, not rounded: 3'599'999 ms is 3599 s and stays 59:59. Hours appear
    // from 3'600'000 ms on and do not roll over into days, so 90'061'000 ms is 25 h, 1 min and 1
    // s.
    const std::vector<std::pair<std::int64_t, std::string>> durations{
        {0, "0:00"}, {7'000, "0:07"}, {3'599'999, "59:59"}, {3'600'000, "1:00:00"}, {90'061'000, "25:01:01"}, {600'000, "10:00"}};
    for (const auto& [ms, text] : durations) EXPECT_EQ(MeetingReportPDFExporter::durationText(MediaTimestamp(ms)), text) << ms;

    MeetingActionItem item = fx::actionItem("a");
    item.text = "T";
    // An empty owner or due date counts as absent, and the brackets go when neither is left.
    const std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>> actions{
        {"O", "D", "• T (Owner: O, Due: D)"}, {std::nullopt, "D", "• T (Due: D)"}, {"", std::nullopt, "• T"}, {std::nullopt, "", "• T"}};
    for (const auto& [owner, due, line] : actions) {
        item.owner = owner;
        item.dueDateText = due;
        EXPECT_EQ(MeetingReportPDFExporter::actionLine(item), line);
    }
}

TEST(MeetingReportPDFExporter, RendersTheFirstPageAndOneTopicPerPage) {
    TempFolder folder;
    MeetingReportDocument document = threeTopicReport();
    // Evidence without a speaker must lose the colon along with the name; the check for "] : "
    // below looks for a colon left behind.
    document.topics[0].evidence[0].speakerName.reset();
    document.topics[0].evidence[0].timeRange = fx::range(1'000, 5'000);
    // Topic 3 loses its lists and evidence, so page 4 can show that an empty section draws no
    // heading.
    document.topics[2].decisions.clear();
    document.topics[2].actionItems.clear();
    document.topics[2].openQuestions.clear();
    document.topics[2].evidence.clear();
    const MapResolver resolver = picturesFor(document);
    const auto pdf = testing::writePdf(folder, MeetingReportPDFExporter(letter).exportPDF(document, resolver));

    // One request for each visual, in topic order. The clip's mp4 is named in its caption but its
    // bytes are not fetched.
    EXPECT_EQ(resolver.requests, (std::vector<std::string>{"visuals/cand-1.png", "visuals/cand-2-thumb.png"}));
    EXPECT_EQ(testing::pageCount(pdf), 4);
    const std::string info = testing::run("pdfinfo '" + pdf.string() + "'");
    // The inner find makes the search start at the label. If the label is missing it gives npos,
    // and a search from there finds nothing, so the check fails in that case too.
    EXPECT_NE(info.find("Weekly sync", info.find("Title:")), std::string::npos) << info;
    EXPECT_NE(info.find("Zentavo Tests", info.find("Creator:")), std::string::npos) << info;

    const std::string first = testing::pdfText(pdf, 1);
    // Moves past each match, so the texts must appear in this order and not merely somewhere on
    // the page.
    std::size_t at = 0;
    for (const std::string expected : {"Weekly sync", "AI Meeting Report", "Recorded 2025-12-12T13:26:40Z", "• 10:00",
                                       "Executive Summary", "We agreed to ship.", "Decisions", "• We ship on Friday.", "Action Items",
                                       "• Write the release notes. (Owner: Ada)", "Open Questions", "• Which region first?"}) {
        const auto found = first.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << "\n" << first;
        at = found + expected.size();
    }

    const std::string second = testing::pdfText(pdf, 2);
    // Leading blanks and line breaks from pdftotext are skipped; the 15 characters after them are
    // exactly "1. Release plan", so the title comes first on the page.
    EXPECT_EQ(second.substr(second.find_first_not_of(" \n"), 15), "1. Release plan");
    at = 0;
    for (const std::string expected : {"1. Release plan", "0:00–0:20", "When and how we ship.", "Screenshot • 0:05", "The plan",
                                       "Decisions", "Action Items", "Open Questions", "• Who signs off?", "Supporting Evidence",
                                       "• [0:01–0:05] an excerpt"}) {
        const auto found = second.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << "\n" << second;
        at = found + expected.size();
    }
    EXPECT_EQ(second.find("] : "), std::string::npos);

    const std::string third = testing::pdfText(pdf, 3);
    EXPECT_NE(third.find("2. Budget"), std::string::npos);
    // The picture on this page is the thumbnail, while the caption gives the clip's time range and
    // the path of the video.
    EXPECT_NE(third.find("Video clip • 0:12–0:15 • visuals/cand-2.mp4"), std::string::npos) << third;
    EXPECT_NE(third.find("] Ada: an excerpt"), std::string::npos) << third;

    const std::string fourth = testing::pdfText(pdf, 4);
    EXPECT_NE(fourth.find("3. Hiring"), std::string::npos);
    for (const char* heading : {"Decisions", "Action Items", "Open Questions", "Supporting Evidence", "Screenshot"}) {
        EXPECT_EQ(fourth.find(heading), std::string::npos) << heading;
    }
}

TEST(MeetingReportPDFExporter, AReportWithoutTopicsOrListsIsOnePage) {
    TempFolder folder;
    MeetingReportDocument document = threeTopicReport();
    document.topics.clear();
    document.decisions.clear();
    document.actionItems.clear();
    document.openQuestions.clear();
    // An empty resolver throws on any request, so the export can succeed only if it asks for no
    // picture.
    const auto pdf = testing::writePdf(folder, MeetingReportPDFExporter(letter).exportPDF(document, MapResolver{}));
    EXPECT_EQ(testing::pageCount(pdf), 1);
    const std::string text = testing::pdfText(pdf);
    EXPECT_NE(text.find("Executive Summary"), std::string::npos);
    // The lists lose their headings when empty, but the summary's heading stays.
    EXPECT_EQ(text.find("Decisions"), std::string::npos);
}

TEST(MeetingReportPDFExporter, ScreenshotWithoutFrameTimeIsCaptionedAtZeroAndEmptyCaptionKeepsItsLine) {
    TempFolder folder;
    MeetingReportDocument document = threeTopicReport();
    // Keeps the first topic alone, which puts its picture on page 2.
    document.topics.erase(document.topics.begin() + 1, document.topics.end());
    // A missing frame time falls back to 0:00, unlike a clip's missing range, which ends the
    // export.
    document.topics[0].visual->frameTimestamp.reset();
    document.topics[0].visual->caption = "";
    const auto pdf = testing::writePdf(folder, MeetingReportPDFExporter(letter).exportPDF(document, picturesFor(document)));
    EXPECT_NE(testing::pdfText(pdf, 2).find("Screenshot • 0:00"), std::string::npos);
}

TEST(MeetingReportPDFExporter, FailuresEndTheWholeExport) {
    const MeetingReportDocument document = threeTopicReport();
    struct Row {
        const char* name;
        // Spoils either the document or the resolver's files; both are fresh copies for each row,
        // so faults do not add up.
        std::function<void(MeetingReportDocument&, MapResolver&)> breakIt;
        PDFCase expected;
        std::string message;
    };
    // Cut to 40 bytes, the PNG still has its signature (8 bytes) and header chunk (25), so it
    // fails on the data after them and not on its file type. A clip lacking its thumbnail or range
    // is reported as an invalid image as well, though no bytes are bad. The resolver's own message
    // is passed on unchanged under assetResolution.
    const std::vector<Row> rows{
        {"bytes that are no image", [](auto&, auto& r) { r.files["visuals/cand-1.png"] = {'n', 'o', 'p', 'e'}; }, PDFCase::invalidImage,
         "Approved visual 'cand-1' is not a supported image."},
        {"truncated PNG", [](auto&, auto& r) { r.files["visuals/cand-1.png"].resize(40); }, PDFCase::invalidImage,
         "Approved visual 'cand-1' is not a supported image."},
        {"resolver failure", [](auto&, auto& r) { r.files.erase("visuals/cand-2-thumb.png"); }, PDFCase::assetResolution,
         "Report asset could not be read: visuals/cand-2-thumb.png"},
        {"clip without thumbnail", [](auto& d, auto&) { d.topics[1].visual->thumbnailAsset.reset(); }, PDFCase::invalidImage,
         "Approved visual 'cand-2' is not a supported image."},
        {"clip without range", [](auto& d, auto&) { d.topics[1].visual->clipRange.reset(); }, PDFCase::invalidImage,
         "Approved visual 'cand-2' is not a supported image."},
    };
    for (const Row& row : rows) {
        MeetingReportDocument broken = document;
        MapResolver resolver = picturesFor(document);
        row.breakIt(broken, resolver);
        const auto error = exportError(broken, resolver);
        EXPECT_EQ(error.errorCase(), row.expected) << row.name;
        EXPECT_EQ(error.message(), row.message) << row.name;
    }
}

// A picture larger than its box on the page is embedded at twice the box's points, and one
// that repeats (the same bytes, under another name) is decoded once: two pictures of 4
// megapixels (12 MB of 8-bit RGB rows) pass a limit of one.
TEST(MeetingReportPDFExporter, LargePicturesAreEmbeddedAtThePagesSizeAndARepeatedOneIsDecodedOnce) {
    TempFolder folder;
    const MeetingReportDocument document = threeTopicReport();
    MapResolver resolver;
    resolver.files["visuals/cand-1.png"] = testing::pngBytes(4000, 1000);
    // The same bytes under a second path, so a repeat can be recognised by content and not by
    // name.
    resolver.files["visuals/cand-2-thumb.png"] = resolver.files["visuals/cand-1.png"];
    MeetingReportPDFLimits limits;
    // Exactly one picture: 1000 rows of 4000 × 3 colour bytes plus the filter byte that starts
    // each PNG row, 12'001'000 bytes. Counting the second picture as well would give 24'002'000
    // and refuse the report.
    limits.decodedBytes = 1000 * (4000 * 3 + 1);
    const auto pdf = testing::writePdf(folder, MeetingReportPDFExporter(letter, limits).exportPDF(document, resolver));
    // Both files are still read, because the repeat shows only once the bytes are there.
    EXPECT_EQ(resolver.requests.size(), 2u);
    // Drawn 516 × 129 points (the text width), embedded 1032 × 258.
    const std::string images = testing::run("pdfimages -list '" + pdf.string() + "'");
    EXPECT_NE(images.find(" 1032   258 "), std::string::npos) << images;
    // The full-size picture must not be stored next to the reduced one.
    EXPECT_EQ(images.find(" 4000 "), std::string::npos) << images;
}

// What an export would lay out and decode is bounded: a report beyond its limits is refused
// with what is too large and where, the texts before any picture is read.
TEST(MeetingReportPDFExporter, AReportBeyondItsLimitsIsRefusedWithWhatAndWhere) {
    MeetingReportDocument longEvidence = threeTopicReport();
    // One excerpt of 300'000 bytes exceeds the limit of 200'000 by itself, so the message can name
    // topic 2 as the place that holds the bulk.
    longEvidence.topics[1].evidence[0].excerpt = std::string(300'000, 'x');
    MapResolver resolver = picturesFor(longEvidence);
    MeetingReportPDFLimits limits;
    limits.layoutBytes = 200'000;
    try {
        (void)MeetingReportPDFExporter(letter, limits).exportPDF(longEvidence, resolver);
        ADD_FAILURE() << "written";
    } catch (const MeetingReportPDFError& error) {
        EXPECT_EQ(error.errorCase(), PDFCase::reportTooLarge);
        // Only the start of the message is fixed here; what follows it may change freely.
        EXPECT_TRUE(error.message().starts_with("The report is too long to write as a PDF: its texts come to 0.3 MB, more than the "
                                                "0.2 MB a report can lay out; topic 2 ('Budget') holds 0.3 MB of them."))
            << error.message();
    }
    EXPECT_TRUE(resolver.requests.empty());
    // The same texts within the limit are written.
    limits.layoutBytes = 400'000;
    // With the limit above the sum of the texts the same report and resolver succeed, so the
    // refusal came from the limit and not from the long unbroken excerpt.
    EXPECT_FALSE(MeetingReportPDFExporter(letter, limits).exportPDF(longEvidence, resolver).empty());

    const MeetingReportDocument document = threeTopicReport();
    MapResolver large;
    // The rows come to about 3.6 MB for this picture and 3.0 MB for the next. Each is below the
    // limit of 6'291'456 bytes, but together they pass it, so the error names cand-2, the picture
    // that tips the sum.
    large.files["visuals/cand-1.png"] = testing::pngBytes(1200, 1000);
    large.files["visuals/cand-2-thumb.png"] = testing::pngBytes(1000, 1000);
    // Back to the defaults, so that the layout limit set above plays no part in the picture check.
    limits = {};
    limits.decodedBytes = 6 * 1024 * 1024;
    try {
        (void)MeetingReportPDFExporter(letter, limits).exportPDF(document, large);
        ADD_FAILURE() << "written";
    } catch (const MeetingReportPDFError& error) {
        EXPECT_EQ(error.errorCase(), PDFCase::reportTooLarge);
        EXPECT_EQ(error.message(),
                  "The report's pictures are too large to write as a PDF: with approved visual 'cand-2' they come to more than 6 MB "
                  "of rows to decode.");
    }
}

// A cancel ends the export with CancellationError, not an export failure: before it starts, or
// part-way (here while the first topic's picture is read; the next drawing stops it).
TEST(MeetingReportPDFExporter, ACancelEndsTheExport) {
    const MeetingReportDocument document = threeTopicReport();
    std::stop_source before;
    // Stopped before the call, so the export must notice the token without any event during its
    // work.
    before.request_stop();
    EXPECT_THROW((void)MeetingReportPDFExporter(letter).exportPDF(document, picturesFor(document), before.get_token()),
                 CancellationError);

    // Requests the stop from inside the export, at the first picture read, which makes a part-way
    // cancel repeatable without threads or timing.
    class CancellingResolver final : public ReportAssetDataResolving {
    public:
        explicit CancellingResolver(MapResolver pictures) : pictures_(std::move(pictures)) {}
        mutable std::stop_source stop;
        std::vector<std::uint8_t> data(const MeetingAssetReference& reference) const override {
            stop.request_stop();
            // The bytes are still delivered. The read itself succeeds, so what ends the export is
            // the token and not a failed asset.
            return pictures_.data(reference);
        }

    private:
        MapResolver pictures_;
    };
    const CancellingResolver resolver(picturesFor(document));
    EXPECT_THROW((void)MeetingReportPDFExporter(letter).exportPDF(document, resolver, resolver.stop.get_token()), CancellationError);
    // A token that can be stopped but never is leaves the export alone.
    EXPECT_FALSE(MeetingReportPDFExporter(letter).exportPDF(document, picturesFor(document), std::stop_source().get_token()).empty());
}

TEST(MeetingReportPDFExporter, ReadsPicturesThroughTheBundleResolverAndRefusesAWrongDigest) {
    TempFolder folder;
    const auto png = testing::pngBytes(320, 200);
    testing::writeBytes(folder.path() / "bundle" / "visuals" / "shot.png", png);

    MeetingReportDocument document = threeTopicReport();
    document.topics.erase(document.topics.begin() + 1, document.topics.end());
    // Digest and size are taken from the bytes just written, so the reference matches the file and
    // the first export passes.
    document.topics[0].visual->asset =
        MeetingAssetReference("visuals/shot.png", ContentDigest(ContentDigestAlgorithm::sha256, platform::sha256Hex(png)),
                              static_cast<std::int64_t>(png.size()), "image/png");
    const MeetingBundleAssetResolver resolver(folder.path() / "bundle");
    const auto pdf = testing::writePdf(folder, MeetingReportPDFExporter(letter).exportPDF(document, resolver));
    EXPECT_EQ(testing::pageCount(pdf), 2);
    // At 320 × 200 the picture has fewer pixels than twice its box on the page, so it is embedded
    // at its own size and not enlarged.
    EXPECT_NE(testing::run("pdfimages -list '" + pdf.string() + "'").find("320   200"), std::string::npos);

    // Path, size and type stay the same; the digest alone is changed, so it must be what the
    // resolver objects to.
    document.topics[0].visual->asset = MeetingAssetReference("visuals/shot.png", ContentDigest(ContentDigestAlgorithm::sha256, fx::digestText),
                                                             static_cast<std::int64_t>(png.size()), "image/png");
    EXPECT_EQ(exportError(document, resolver).message(), "Report asset digest does not match its manifest: visuals/shot.png");
}

// Text is laid out in time proportional to its length: a title of 1 MB without a break
// opportunity took pango hours when each page laid out all the text still to come.
TEST(MeetingReportPDFExporter, AQuarterMegabyteTitleWithoutSpacesIsBrokenIntoLinesAndKeptWhole) {
    TempFolder folder;
    // The markers at both ends would show a title cut at the front or the back. The loop adds 36
    // characters at a time until the length reaches 262'144, and none of them is a space.
    std::string title = "Start";
    // Four times the length that took minutes when every page laid out all the text left.
    while (title.size() < (1u << 18)) title += "0123456789abcdefghijklmnopqrstuvwxyz";
    title += "End";
    MeetingBundle bundle = fx::bundle();
    bundle.title = title;
    const MeetingReportDocument document = MeetingReportComposer::compose(bundle, ReportID("r-1"), Date{1765550000.5});
    const auto pdf = testing::writePdf(folder, MeetingReportPDFExporter(letter).exportPDF(document, picturesFor(document)));

    // Line and page breaks aside, the title is all there, followed by the rest of the report.
    std::string text = testing::run("pdftotext '" + pdf.string() + "' -");
    // pdftotext separates pages with a form feed. Removing it and the line breaks joins the title
    // again, while spaces are kept, so one slipped in at a break would make the search fail.
    std::erase_if(text, [](char c) { return c == '\n' || c == '\f'; });
    const auto at = text.find(title);
    ASSERT_NE(at, std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(at, 0u);
    // The title starts at 0, so searching from its length covers just the text drawn after it.
    EXPECT_NE(text.find("AI Meeting Report", title.size()), std::string::npos);
    EXPECT_NE(text.find("We agreed to ship.", title.size()), std::string::npos);
}

}  // namespace
}  // namespace meeting_report_pdf_exporter_tests

}  // namespace zentavo::meeting
