/*
 * Checks how composer attachments are classified, decoded, named, counted and refused. The first
 * tests call the helpers directly or on a bare `AgentPanel`; the `AttachFile` tests write real
 * files into two temporary directories, one of which is passed as the workspace, and send them
 * through `attach_file`. Text files have their outcome when the call returns, while image files
 * are decoded on a job and need a drain before the panel shows anything. Outcomes are read from
 * the session's two composer lists and from `composer_notice`, which carries over from one attach
 * to the next within a test.
 */
#include "agent_panel/attachments.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "agent_panel/attachment_test_support.hpp"
#include "agent_panel/panel_test_support.hpp"
#include "temp_dir.hpp"

namespace mossvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TestGui;

TEST(FileKinds, ByNameAndExtension) {
  struct Case {
    const char* path;
    bool image;
    const char* mime;
    bool text;
  };
  // The three answers are independent: the MIME type falls back to "image/png" even for names that
  // are no image, such as "archive.tar.gz". ".gitignore" and "x.gitignore" differ because
  // `std::filesystem` gives a name that only starts with a dot no extension.
  const Case cases[] = {
      {"photo.JPG", true, "image/jpeg", false},     {"a/b.jpeg", true, "image/jpeg", false},
      {"scan.bmp", true, "image/png", false},       {"icon.BMP", true, "image/png", false},
      {"icon.ico", false, "image/png", false},      {"anim.gif", true, "image/gif", false},
      {"x.webp", true, "image/webp", false},        {"noext", false, "image/png", false},
      {"Dockerfile.dev", false, "image/png", true}, {"Makefile", false, "image/png", true},
      {"main.RS", false, "image/png", true},        {"archive.tar.gz", false, "image/png", false},
      {"notes", false, "image/png", false},         {"package-lock.json", false, "image/png", true},
      {".gitignore", false, "image/png", false},    {"x.gitignore", false, "image/png", true},
      {"Dockerfile", false, "image/png", true},     {"dockerfile", false, "image/png", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_image_path(c.path), c.image) << c.path;
    EXPECT_EQ(image_mime_type(c.path), c.mime) << c.path;
    EXPECT_EQ(is_text_document_path(c.path), c.text) << c.path;
  }
}

TEST(ImageAttachments, DataUrlsDecodeByTheirBytes) {
  const std::string png = testing::png_data_url(30, 20);
  auto image = image_attachment_from_data_url(png, "shot", 2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->texture_name, "draft-attach-shot-2");
  EXPECT_EQ(image->data_url, png);
  ASSERT_TRUE(image->rgba);
  EXPECT_EQ(image->rgba->width, 30);
  EXPECT_EQ(image->rgba->channels, 4);
  EXPECT_EQ(image->rgba->pixels.size(), 30u * 20u * 4u);
  // The header is not read.
  const std::string as_jpeg = "data:image/jpeg;base64," + png.substr(png.find(',') + 1);
  EXPECT_TRUE(image_attachment_from_data_url(as_jpeg, "x", 0));
  EXPECT_FALSE(image_attachment_from_data_url("data:image/png;base64,!!!", "x", 0));
  EXPECT_FALSE(image_attachment_from_data_url("no comma", "x", 0));
  // This base64 is well formed, so the refusal has to come from the decoded bytes being no image.
  EXPECT_FALSE(image_attachment_from_data_url("data:image/png;base64,aGVsbG8=", "x", 0));

  // Names follow the position in the input, not among the survivors: the first URL fails, so the
  // two good ones stay "image 2" and "image 3".
  const auto restored = restore_image_attachments({"data:,bad", png, png}, {});
  ASSERT_EQ(restored.size(), 2u);
  EXPECT_EQ(restored[0].name, "image 2");
  EXPECT_EQ(restored[1].name, "image 3");
  // A list that already holds decoded images wins outright, so the PNG URL does not add an "image
  // 1".
  const auto kept = restore_image_attachments({png}, {DraftImage{"given", "u"}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].name, "given");
}

TEST(PastedText, NamesAndCounts) {
  struct Case {
    const char* first_line;
    const char* kind;
  };
  const Case cases[] = {
      {"   Traceback (most recent call last):", "pasted-text"},
      {"thread main panicked at src/main.rs", "stack-trace"},
      {"npm error code ELIFECYCLE", "stack-trace"},
      {"npm ERR! missing script", "build-output"},
      {"> cargo test", "build-output"},
      {"[1, 2, 3]", "pasted-json"},
      {"<!doctype html>", "pasted-markup"},
  };
  // Each case gets a fresh panel: the seven cases would pass the limit of five on a shared one,
  // and later pastes would get a number in their name. The blank lines in front show that
  // classification skips to the first line with content.
  for (const Case& c : cases) {
    AgentPanel panel;
    ASSERT_TRUE(attach_text_document(panel, std::string("\n  \n") + c.first_line + "\nmore error",
                                     std::nullopt, DocumentSource::Paste));
    EXPECT_EQ(panel.session.composer_documents.back().name, std::string(c.kind) + ".txt") << c.first_line;
  }

  AgentPanel panel;
  // Line ends are mended before counting: the 11 characters given become 9, and the three line
  // feeds plus one make 4 lines.
  ASSERT_TRUE(attach_text_document(panel, "\r\nfoo\r\nbar\r", std::nullopt, DocumentSource::Paste));
  const ContextAttachment& first = panel.session.composer_documents[0];
  EXPECT_EQ(*first.text, "\nfoo\nbar\n");
  EXPECT_EQ(first.line_count, 4u);
  EXPECT_EQ(first.char_count, 9u);
  EXPECT_EQ(first.context_path, "pasted/pasted-text.txt");
  // The number in a name counts across kinds: this first JSON paste is already 2 because a plain
  // text paste came before it.
  ASSERT_TRUE(attach_text_document(panel, "{\"a\": 1}", std::nullopt, DocumentSource::Paste));
  EXPECT_EQ(panel.session.composer_documents[1].name, "pasted-json-2.txt");
  ASSERT_TRUE(attach_text_document(panel, "{}", std::nullopt, DocumentSource::Paste));
  EXPECT_EQ(panel.session.composer_documents[2].name, "pasted-json-3.txt");
  // The source picks the context path: pastes go below "pasted/", outside files below "attached/",
  // and workspace paths stay as given.
  ASSERT_TRUE(attach_text_document(panel, "x", std::string("notes.md"), DocumentSource::External));
  EXPECT_EQ(panel.session.composer_documents[3].context_path, "attached/notes.md");
  ASSERT_TRUE(attach_text_document(panel, "x", std::string("src/a.rs"), DocumentSource::Workspace));
  EXPECT_EQ(panel.session.composer_documents[4].context_path, "src/a.rs");

  panel.composer_notice = "untouched";
  // The composer is already full here, so an untouched notice shows that blank text is turned away
  // before the limit is looked at.
  EXPECT_FALSE(attach_text_document(panel, "  \r\n\t ", std::nullopt, DocumentSource::Paste));
  EXPECT_EQ(panel.composer_notice, "untouched");
  EXPECT_FALSE(attach_text_document(panel, "sixth", std::nullopt, DocumentSource::Paste));
  EXPECT_EQ(panel.composer_notice, "At most 5 document attachments \xE2\x80\x94 remove one to add another.");
  EXPECT_EQ(panel.session.composer_documents.size(), 5u);
}

// Paths are compared after mending, so "./docs\guide.md" and "docs/guide.md" are one document, and
// "././" shrinks to nothing and is refused. No such file exists here: the entry holds only the
// path, hence the line count of 0.
TEST(WorkspaceDocuments, PathsAreMendedAndHeldOnce) {
  AgentPanel panel;
  EXPECT_TRUE(add_workspace_document(panel, "./docs\\guide.md"));
  EXPECT_FALSE(add_workspace_document(panel, "docs/guide.md"));
  EXPECT_FALSE(add_workspace_document(panel, "././"));
  ASSERT_EQ(panel.session.composer_documents.size(), 1u);
  EXPECT_EQ(panel.session.composer_documents[0].context_path, "docs/guide.md");
  EXPECT_EQ(panel.session.composer_documents[0].name, "guide.md");
  EXPECT_EQ(panel.session.composer_documents[0].line_count, 0u);
}

// Members are destroyed in reverse order, so the panel and the gui are gone before the two
// directories are removed.
class AttachFile : public ::testing::Test {
 protected:
  AttachFile() { panel.session = new_live_session(1); }
  // Attaches a file and, for an image name, drains until the job has answered with either one more
  // image or a notice. The image count is taken before the call so that earlier images don't end
  // the wait. A failed `ASSERT_TRUE` in here leaves only this helper, not the calling test.
  void attach(const fs::path& path) {
    const std::size_t images = panel.session.composer_images.size();
    attach_file(panel, gui.gui(), path, ws.path());
    if (is_image_path(path)) {
      ASSERT_TRUE(testing::drain_until(panel, gui, ws.path(), [&] {
        return panel.session.composer_images.size() > images || panel.composer_notice.has_value();
      }));
    }
  }
  TempDir ws;
  TempDir outside;
  AgentPanel panel;
  TestGui gui;
};

TEST_F(AttachFile, ImagesAreFittedAndEncodedOnAJob) {
  // The smaller ratio decides the scale: 1600/200 is 8 and 1600/100 is 16, so 200 x 100 grows by 8
  // to 1600 x 800. The JPEG comes out as PNG but keeps its file name.
  testing::write_bytes(outside / "photo.JPG", testing::jpeg_bytes(200, 100));
  attach(outside / "photo.JPG");
  ASSERT_EQ(panel.session.composer_images.size(), 1u);
  const ImageAttachment& image = panel.session.composer_images[0];
  EXPECT_EQ(image.name, "photo.JPG");
  EXPECT_EQ(image.data_url.rfind("data:image/png;base64,", 0), 0u);
  const ImageSize size = testing::data_url_size(image.data_url);
  EXPECT_EQ(size.width, 1600);
  EXPECT_EQ(size.height, 800);
  EXPECT_EQ(image.texture_name, "attach-photo.JPG-0");
  EXPECT_FALSE(panel.composer_notice);

  // The extension sends this file down the image path; only its bytes show that it is none, which
  // gives a different notice from a file that can't be read.
  testing::write_bytes(outside / "fake.png", "not an image at all");
  attach(outside / "fake.png");
  EXPECT_EQ(panel.composer_notice,
            "Image format not recognized \xE2\x80\x94 use PNG or JPEG (xAI vision accepts jpg/png only).");
  // With the notice empty, the wait in `attach` can only end on the outcome of the next file.
  panel.composer_notice.reset();
  attach(outside / "missing.png");
  EXPECT_EQ(panel.composer_notice, "Could not read image file: missing.png");
  EXPECT_EQ(panel.session.composer_images.size(), 1u);
}

// The file is 14 bytes, far below the file size cap, yet declares 4,294,836,225 pixels, about 16
// GiB as RGBA. The check must therefore use the declared size before decoding. The string needs
// its explicit length because it contains zero bytes.
TEST_F(AttachFile, OverTheDeclaredPixelCapIsRefusedUnread) {
  // A GIF header declaring 65535 x 65535 pixels, no pixel data.
  testing::write_bytes(outside / "bomb.gif", std::string("GIF89a\xff\xff\xff\xff\x00\x00\x00;", 14));
  attach(outside / "bomb.gif");
  EXPECT_EQ(panel.composer_notice, "Could not read image file: bomb.gif");
  EXPECT_TRUE(panel.session.composer_images.empty());
}

TEST_F(AttachFile, DocumentsByWhereTheyLive) {
  ws.write("src/main.rs", "fn main() {}\n");
  attach(ws / "src/main.rs");
  ASSERT_EQ(panel.session.composer_documents.size(), 1u);
  EXPECT_EQ(panel.session.composer_documents[0].context_path, "src/main.rs");
  EXPECT_EQ(panel.session.composer_documents[0].source, DocumentSource::Workspace);
  // A workspace document carries no text, only its path; the outside file further down is copied
  // in.
  EXPECT_FALSE(panel.session.composer_documents[0].text);

  // The extension is unknown, so the content decides, and 0xFF can't occur in UTF-8.
  testing::write_bytes(ws / "blob.bin", std::string("\xff\xfe\x00\x01", 4));
  attach(ws / "blob.bin");
  EXPECT_EQ(panel.composer_notice, "Not a text document or image: blob.bin");

  // The known text extension gets this file as far as being read, so it fails with the UTF-8
  // notice instead of "Not a text document or image".
  testing::write_bytes(outside / "bad.md", std::string("ok \xff\xfe", 5));
  attach(outside / "bad.md");
  EXPECT_EQ(panel.composer_notice,
            "Could not read as UTF-8 text: bad.md (stream did not contain valid UTF-8)");

  outside.write("notes.md", "hello\r\nworld");
  attach(outside / "notes.md");
  // A successful attach also clears the notice left by the refusal before it.
  EXPECT_FALSE(panel.composer_notice);
  ASSERT_EQ(panel.session.composer_documents.size(), 2u);
  EXPECT_EQ(panel.session.composer_documents[1].context_path, "attached/notes.md");
  EXPECT_EQ(*panel.session.composer_documents[1].text, "hello\nworld");

  // Outside documents over 8 MiB are refused with the read notice.
  testing::write_bytes(outside / "huge.log", std::string((8u << 20) + 1, 'a'));
  // The file has 8,388,609 bytes, one more than the cap.
  attach(outside / "huge.log");
  EXPECT_EQ(panel.composer_notice, "Could not read as UTF-8 text: huge.log (the file is larger than 8 MiB)");

  // Two documents are held so far, as the refused files took no place; three more reach the limit
  // of five exactly.
  for (int i = 0; i < 3; ++i) {
    outside.write("more" + std::to_string(i) + ".txt", "x");
    attach(outside / ("more" + std::to_string(i) + ".txt"));
  }
  EXPECT_EQ(panel.session.composer_documents.size(), 5u);
  outside.write("sixth.txt", "x");
  attach(outside / "sixth.txt");
  EXPECT_EQ(panel.composer_notice, "At most 5 document attachments \xE2\x80\x94 remove one to add another.");
  EXPECT_EQ(panel.session.composer_documents.size(), 5u);
}

// Opening a FIFO for reading normally blocks until a writer appears. Both names pass the extension
// tests, so the refusal must come from the file type, on the text path as well as on the image
// job.
TEST_F(AttachFile, APipeOrDeviceIsRefusedWithoutWaitingForAWriter) {
  // Nobody ever writes to these: a blocking open would hang the attach.
  ASSERT_EQ(::mkfifo((outside / "pipe.md").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((outside / "pipe.png").c_str(), 0600), 0);
  attach(outside / "pipe.md");
  EXPECT_EQ(panel.composer_notice, "Could not read as UTF-8 text: pipe.md (not a regular file)");
  panel.composer_notice.reset();
  attach(outside / "pipe.png");
  EXPECT_EQ(panel.composer_notice, "Could not read image file: pipe.png");
  EXPECT_TRUE(panel.session.composer_documents.empty());
  EXPECT_TRUE(panel.session.composer_images.empty());
  // Reads from this device never reach an end, so it has to be refused rather than read whole.
  EXPECT_FALSE(read_file_capped("/dev/zero", 1u << 20));
}

}  // namespace
}  // namespace mossvane
