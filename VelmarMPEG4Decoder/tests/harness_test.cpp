// The element in this process, driven by GstHarness with fake decoders: the
// decoder's lifecycle per format, where the picture size comes from, and what
// is refused.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <functional>

#include "codec/box_vol.h"
#include "codec/codec_kinds.h"
#include "decoder_element.h"
#include "fake_decoder.h"
#include "gst_tools.h"

namespace dvr::gstdec {
namespace {

using testing::FakeLog;
using Events = std::vector<std::string>;

// The fourcc is the four letters read as a little-endian integer: "CMP4" is 0x34504D43, which is
// 877677891. "IMP4" differs only in its lowest byte, 0x49 for 0x43, and so is 6 higher.
constexpr char kCmp4[] = "video/x-avi-unknown, fourcc=(int)877677891";
constexpr char kImp4[] = "video/x-avi-unknown, fourcc=(int)877677897";

std::string WithSize(const char* caps, int w, int h) {
  return std::string(caps) + ", width=(int)" + std::to_string(w) + ", height=(int)" + std::to_string(h);
}

// A key frame as our encoders write it: the layer header, then a picture.
GstBuffer* KeyFrame(int w, int h, GstClockTime pts = 0) {
  std::vector<std::uint8_t> b = BuildBoxVolHeader(w, h, 25.0);
  // 00 00 01 B6 is the MPEG-4 start code of a picture, and the top two bits of the next byte give
  // its coding type: 0x12 starts with 00, an intra picture. The bytes after that are filler, which
  // is enough for a fake that never parses them.
  for (std::uint8_t x : {0x00, 0x00, 0x01, 0xB6, 0x12, 0x34}) b.push_back(x);
  // The buffer gets its own copy of the bytes, so the vector may go at the end of the function.
  GstBuffer* buf = gst_buffer_new_memdup(b.data(), b.size());
  GST_BUFFER_PTS(buf) = pts;
  GST_BUFFER_DURATION(buf) = 40 * GST_MSECOND;
  return buf;
}

// A predicted picture without a layer header: 0x52 starts with the bits 01. It therefore gives no
// size, and it cannot end a wait for a key picture.
GstBuffer* Picture(GstClockTime pts = 0) {
  static const std::uint8_t kBytes[] = {0x00, 0x00, 0x01, 0xB6, 0x52, 0x34, 0x56};
  GstBuffer* buf = gst_buffer_new_memdup(kBytes, sizeof kBytes);
  GST_BUFFER_PTS(buf) = pts;
  return buf;
}

// Each test gets a fresh element between two harness pads, with a fake decoder factory and a bus
// of its own. Tests push buffers in at h_, then compare the calls in log_, the pictures from
// Pulled and the messages from Posted. Tests with several cases call TearDown and SetUp themselves
// to start over with a new element.
class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::InitGst());
    GstElement* element = gst_element_factory_make(kFactoryName, nullptr);
    ASSERT_NE(element, nullptr);
    // The factory has to be in place before any caps arrive, because the element asks for a
    // decoder as soon as it gets a format. It is bound to the log that log_ points to now, so a
    // test that wants a new log must replace log_ before SetUp.
    SetDecoderFactory(element, testing::FakeFactory(log_));
    h_ = gst_harness_new_with_element(element, "sink", "src");
    // An element outside a pipeline has no bus, and its messages would be lost without this one.
    bus_ = gst_bus_new();
    gst_element_set_bus(h_->element, bus_);
    // The harness keeps its own reference to the element, so this one is no longer needed.
    gst_object_unref(element);
  }
  // Runs again after tests that already called it or tore the harness down themselves; the null
  // checks and resets make the repeat harmless.
  void TearDown() override {
    if (h_) gst_harness_teardown(h_);
    if (bus_) gst_object_unref(bus_);
    h_ = nullptr;
    bus_ = nullptr;
    posted_.clear();
  }

  // Texts of the messages of `type` posted so far (the bus keeps the others).
  std::vector<std::string> Posted(GstMessageType type) {
    // Popping empties the bus of every type, so errors and warnings are kept in posted_. A test
    // can then ask for warnings first and errors afterwards without losing either.
    while (GstMessage* m = gst_bus_pop(bus_)) {
      GError* err = nullptr;
      gchar* debug = nullptr;
      if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) gst_message_parse_error(m, &err, &debug);
      else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) gst_message_parse_warning(m, &err, &debug);
      if (err) posted_.emplace_back(GST_MESSAGE_TYPE(m), err->message);
      g_clear_error(&err);
      g_free(debug);
      gst_message_unref(m);
    }
    std::vector<std::string> texts;
    for (const auto& [t, text] : posted_)
      if (t == type) texts.push_back(text);
    return texts;
  }

  // Size and first byte of each picture received, with the source caps.
  struct Out {
    gsize size = 0;
    guint8 first = 0;
    GstClockTime pts = GST_CLOCK_TIME_NONE;
  };
  // Takes what has already arrived and does not wait for more. The first byte tells which decoder
  // made the picture, since a fake fills its output with its number.
  std::vector<Out> Pulled() {
    std::vector<Out> out;
    while (GstBuffer* b = gst_harness_try_pull(h_)) {
      Out o{gst_buffer_get_size(b), 0, GST_BUFFER_PTS(b)};
      gst_buffer_extract(b, 0, &o.first, 1);
      out.push_back(o);
      gst_buffer_unref(b);
    }
    return out;
  }
  std::string SrcCaps() {
    // The harness's sink pad is the one linked to the element's source pad, so its caps are what
    // the element negotiated. They are null until then.
    GstCaps* caps = gst_pad_get_current_caps(h_->sinkpad);
    if (!caps) return "";
    gchar* text = gst_caps_to_string(caps);
    std::string s = text;
    g_free(text);
    gst_caps_unref(caps);
    return s;
  }

  std::shared_ptr<FakeLog> log_ = std::make_shared<FakeLog>();
  GstHarness* h_ = nullptr;
  GstBus* bus_ = nullptr;
  std::vector<std::pair<GstMessageType, std::string>> posted_;
};

TEST_F(HarnessTest, EveryCmp4FormatMakesANewDecoderAfterReleasingTheLast) {
  gst_harness_set_src_caps_str(h_, WithSize(kCmp4, 352, 240).c_str());
  ASSERT_EQ(gst_harness_push(h_, Picture(0)), GST_FLOW_OK);
  gst_harness_set_src_caps_str(h_, WithSize(kCmp4, 704, -576).c_str());  // a top-down height
  ASSERT_EQ(gst_harness_push(h_, Picture(40 * GST_MSECOND)), GST_FLOW_OK);
  // The order matters as much as the calls: "release 1" stands before the second "kind 1", so two
  // decoders never exist side by side.
  EXPECT_EQ(log_->Events(), (Events{"kind 1", "create 1", "open 1 352x240 0 0", "decode 1 ok", "release 1", "kind 1",
                                    "create 2", "open 2 704x576 0 0", "decode 2 ok"}));
  const auto out = Pulled();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size, 352u * 240 * 2);
  EXPECT_EQ(out[0].first, 1);
  EXPECT_EQ(out[1].size, 704u * 576 * 2);
  EXPECT_EQ(out[1].first, 2);
  EXPECT_EQ(out[1].pts, 40 * GST_MSECOND);
  EXPECT_NE(SrcCaps().find("format=(string)YUY2, width=(int)704, height=(int)576"), std::string::npos) << SrcCaps();
  gst_harness_teardown(h_);  // stopping releases the decoder
  h_ = nullptr;
  // One release came from the change of format and the second from stopping the element.
  EXPECT_EQ(log_->Count("release"), 2);
}

TEST_F(HarnessTest, Imp4KeepsItsDecoderAcrossFormats) {
  gst_harness_set_src_caps_str(h_, WithSize(kImp4, 352, 240).c_str());
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  gst_harness_set_src_caps_str(h_, WithSize(kImp4, 176, 144).c_str());
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  // The second format only opens decoder 1 again at the new size, with no release or create
  // between. Both pictures therefore carry the number 1.
  EXPECT_EQ(log_->Events(), (Events{"kind 1", "create 1", "open 1 352x240 0 0", "decode 1 ok", "open 1 176x144 0 0",
                                    "decode 1 ok"}));
  const auto out = Pulled();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].size, 176u * 144 * 2);
}

TEST_F(HarnessTest, UnlinkingReleasesTheDecoder) {
  gst_harness_set_src_caps_str(h_, WithSize(kImp4, 352, 240).c_str());
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  GstPad* sink = gst_element_get_static_pad(h_->element, "sink");
  // The release must happen in the unlink itself, before any other format or buffer arrives.
  ASSERT_TRUE(gst_pad_unlink(h_->srcpad, sink));
  EXPECT_EQ(log_->Count("release 1"), 1);
  // Linking again makes the pad resend its sticky events, caps included, ahead of the next buffer.
  // That is how the element learns the format without the test setting it again.
  ASSERT_EQ(gst_pad_link(h_->srcpad, sink), GST_PAD_LINK_OK);
  gst_object_unref(sink);
  // The same "IMP4" format again: a fresh decoder, none kept across.
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  EXPECT_EQ(log_->Count("create"), 2);
  EXPECT_EQ(log_->Events().back(), "decode 2 ok");
}

TEST_F(HarnessTest, DownstreamThatWantsAnotherLayoutIsNotNegotiated) {
  // Downstream's wish has to be known before the source caps start the negotiation. UYVY takes as
  // many bytes per picture as YUY2, so only the caps can tell the two apart.
  gst_harness_set_sink_caps_str(h_, "video/x-raw, format=UYVY, width=352, height=240");
  gst_harness_set_src_caps_str(h_, WithSize(kCmp4, 352, 240).c_str());
  EXPECT_EQ(gst_harness_push(h_, KeyFrame(352, 240)), GST_FLOW_NOT_NEGOTIATED);
  const auto errors = Posted(GST_MESSAGE_ERROR);
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors.front().find("stream not negotiated"), std::string::npos) << errors.front();
  EXPECT_EQ(gst_harness_buffers_received(h_), 0u);
}

TEST_F(HarnessTest, SizeComesFromTheFirstSequenceHeaderWhenTheCapsHaveNone) {
  gst_harness_set_src_caps_str(h_, kCmp4);
  EXPECT_EQ(log_->Events(), (Events{"kind 1", "create 1"}));  // not opened at a guessed size
  // The picture that brings the size is itself decoded and keeps its time of 80 ms; it is not used
  // up as a header.
  ASSERT_EQ(gst_harness_push(h_, KeyFrame(704, 576, 80 * GST_MSECOND)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h_, Picture(120 * GST_MSECOND)), GST_FLOW_OK);
  EXPECT_EQ(log_->Count("open 1 704x576 0 0"), 1);
  const auto out = Pulled();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].size, 704u * 576 * 2);
  EXPECT_EQ(out[0].pts, 80 * GST_MSECOND);
  EXPECT_EQ(out[1].pts, 120 * GST_MSECOND);
}

TEST_F(HarnessTest, RefusesAStreamWithoutAUsableSize) {
  // Each case meets a different limit: 8190 is even but too wide, 351 is odd, and a height of 0 is
  // not positive.
  struct Case {
    const char* what;
    std::string caps;
    // Built with the table and pushed once, since gst_harness_push takes over the buffer.
    GstBuffer* first;
    const char* message;
  } cases[] = {
      {"header of 8190 x 240", kCmp4, KeyFrame(8190, 240), "8190 x 240"},
      {"odd width in the caps", WithSize(kCmp4, 351, 240), Picture(), "351 x 240"},
      {"height 0 in the caps", WithSize(kImp4, 352, 0), Picture(), "352 x 0"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    gst_harness_set_src_caps_str(h_, c.caps.c_str());
    EXPECT_EQ(gst_harness_push(h_, c.first), GST_FLOW_NOT_NEGOTIATED);
    const auto errors = Posted(GST_MESSAGE_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find(c.message), std::string::npos) << errors.front();
    // log_ is the same for all the cases, so this also shows that no earlier case opened a
    // decoder.
    EXPECT_EQ(log_->Count("open"), 0);
    EXPECT_EQ(gst_harness_buffers_received(h_), 0u);
  }
}

// Pictures before the first sequence header cannot be sized: each is dropped
// with a warning, and the first key picture opens the decoder. A stream that
// never gives a size fails at its end with the reason.
TEST_F(HarnessTest, PicturesBeforeTheFirstSequenceHeaderWaitForIt) {
  gst_harness_set_src_caps_str(h_, kCmp4);
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h_, KeyFrame(352, 240)), GST_FLOW_OK);
  ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  // Four pictures go in and two come out: the key picture that carries the size and the one after
  // it.
  EXPECT_EQ(Pulled().size(), 2u);
  EXPECT_EQ(log_->Count("open 1 352x240"), 1);
  EXPECT_EQ(Posted(GST_MESSAGE_WARNING).size(), 1u) << "the second waits for a key picture quietly";
  ASSERT_TRUE(gst_harness_push_event(h_, gst_event_new_eos()));
  EXPECT_TRUE(Posted(GST_MESSAGE_ERROR).empty());

  TearDown();
  // The new log must exist before SetUp, which binds the factory to it. Otherwise the "open" from
  // the first half would still be counted below.
  log_ = std::make_shared<FakeLog>();
  SetUp();
  gst_harness_set_src_caps_str(h_, kCmp4);
  // Even with no size in sight each push returns OK; the error comes only with the end of the
  // stream.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(gst_harness_push(h_, Picture()), GST_FLOW_OK);
  gst_harness_push_event(h_, gst_event_new_eos());
  const auto errors = Posted(GST_MESSAGE_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors.front().find("The picture size is unknown"), std::string::npos) << errors.front();
  EXPECT_EQ(log_->Count("open"), 0);
}

TEST_F(HarnessTest, RefusesTheFormatWhenNoDecoderCanBeMade) {
  // The factory reads this flag at each call, so setting it after SetUp still works, as long as it
  // comes before the caps.
  log_->unavailable = true;
  gst_harness_set_src_caps_str(h_, WithSize(kCmp4, 352, 240).c_str());
  EXPECT_EQ(gst_harness_push(h_, KeyFrame(352, 240)), GST_FLOW_NOT_NEGOTIATED);
  const auto errors = Posted(GST_MESSAGE_ERROR);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), "No MPEG-4 decoder could be made: stream not negotiated.");
  EXPECT_EQ(gst_harness_buffers_received(h_), 0u);
}

// A picture that fails is dropped with a warning; those after it wait for
// the next key picture (the bitstream's, not the container's flag), so no
// picture predicted from a damaged one goes out. Any number of them: the
// stream fails at its end only when not one picture decoded.
TEST_F(HarnessTest, DropsDamagedPicturesUpToTheNextKeyPicture) {
  // Decode numbers count calls, not pushed pictures, because skipped pictures never reach the
  // decoder. In "KPPPKP" with call 2 failing, K is call 1, the first P fails as call 2, two P are
  // skipped, and K and P are calls 3 and 4. That makes 4 decodes, 3 pictures out and 1 warning. In
  // the long stretch calls 2 to 5 fail, three of them on key pictures, and each failure gives a
  // warning of its own.
  struct Case {
    const char* what;
    std::function<bool(int)> decodeOk;  // by decode number
    const char* pushed;                 // K a key picture, P a predicted one
    size_t out;
    int decodes, warnings;
    bool error;
  } cases[] = {
      {"one damaged picture", [](int n) { return n != 2; }, "KPPPKP", 3, 4, 1, false},
      {"a damaged key picture", [](int n) { return n != 3; }, "KPKPPKP", 4, 5, 1, false},
      {"a long damaged stretch", [](int n) { return n == 1 || n > 5; }, "KPPKPKPKKPP", 4, 8, 4, false},
      {"nothing decodes", [](int) { return false; }, "KPPKPP", 0, 2, 2, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    log_ = std::make_shared<FakeLog>();
    SetUp();
    // Set before the caps and the first push, so that it already decides decode number 1.
    log_->decodeOk = c.decodeOk;
    gst_harness_set_src_caps_str(h_, WithSize(kCmp4, 352, 240).c_str());
    GstClockTime pts = 0;
    for (const char* k = c.pushed; *k; ++k, pts += 40 * GST_MSECOND)
      ASSERT_EQ(gst_harness_push(h_, *k == 'K' ? KeyFrame(352, 240, pts) : Picture(pts)), GST_FLOW_OK);
    // The end of the stream is needed in every case, as only then can the element tell that
    // nothing at all was decoded.
    gst_harness_push_event(h_, gst_event_new_eos());
    EXPECT_EQ(Pulled().size(), c.out);
    // Failed calls are logged as well, so this counts attempts, while the line above counts
    // pictures delivered.
    EXPECT_EQ(log_->Count("decode"), c.decodes);
    const auto warnings = Posted(GST_MESSAGE_WARNING);
    EXPECT_EQ(warnings.size(), size_t(c.warnings));
    for (const auto& w : warnings)
      EXPECT_EQ(w, "A damaged MPEG-4 picture was dropped; the pictures go on from the next key picture.");
    const auto errors = Posted(GST_MESSAGE_ERROR);
    if (c.error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors.front(), "None of the stream's MPEG-4 pictures could be decoded.");
    } else {
      // The text after << is evaluated only when the check fails, and then there is a first error
      // to show.
      EXPECT_TRUE(errors.empty()) << errors.front();
    }
  }
}

}  // namespace
}  // namespace dvr::gstdec
