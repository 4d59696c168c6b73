#include "shell/commentscmd.h"

#include "files/comments.h"
#include "song/redraw.h"
#include "song/tracks.h"
#include "ui/notepad.h"
#include "ui/screen.h"

namespace melo {

void CommentsCommand() {
  g_comments.length = EditNotepad(g_comments.handle, g_comments.length, 0, ScreenRows() - 5, "Comments",
                                  kMaxCommentsBytes);
  g_song.changed = true;
  RequestRedraw(kRedrawAll);
}

}  // namespace melo
