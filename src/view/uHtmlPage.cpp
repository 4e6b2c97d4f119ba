#include "view/uHtmlPage.h"

namespace palvane {

namespace {
// kStyleText and kScriptText: the bytes of uHtmlPage.css and uHtmlPage.js, each ended by a 0,
// embedded by the build (EmbedText.cmake).
#include "uHtmlPageText.inc"
}  // namespace

const char* const kPageStyle = kStyleText;
const char* const kPageScript = kScriptText;

}  // namespace palvane
