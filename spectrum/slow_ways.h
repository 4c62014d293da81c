// SPDX-License-Identifier: MIT
// The rare ways out of the fast transform and the fast magnitudes. Each is noted as it is
// taken; the program does nothing with the notes, the tests count them to see that their
// inputs reach every way.
#pragma once

enum class SlowWay {
  kExactFlaggedBlock,  // a midpoint lane in a block, every lane exact: the vector result kept
  kScalarBlock,        // a block of a wide stage redone one butterfly at a time, or a chunk of
                       // the last three stages by RunStage
  kRedoneTransform,    // underflow before the last three stages: the whole transform redone
  kRedoneLastStages,   // underflow in the last three stages: those redone
  kLongDoubleMagnitude,  // a magnitude taken in long double
};

void NoteSlowWay(SlowWay way);
