// The Comments command of the View menu: the song's comment text in the
// notepad, titled "Comments", across the screen from the top row, as tall
// as the screen less 5 rows.
#pragma once

namespace melo {

// Edits g_comments (files/comments.h) and keeps its new length. Opening the
// editor counts as a change of the work, whether or not the text changed:
// the work-changed flag is set and the status window and the view are asked
// to redraw. The text cannot grow past kMaxCommentsBytes, what a work file
// gives back.
void CommentsCommand();

}  // namespace melo
