// The automatic lamp mode's preview and film-or-document judgement.
#pragma once

struct LLDContext;

namespace dravix::acquisition {

// Runs a 75 dpi preview of the top strip of the glass, judges it and stores the
// decision as the context's automatic judgement (1 film, 0 document); the scanner is
// left locked again. 1, or 0 with the error in the context.
int autoModeSequence(LLDContext* ctx);

}  // namespace dravix::acquisition
