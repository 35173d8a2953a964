/*
 * Answers a video probe's questions from preset fields and counts each question, so that a test
 * can check both what was detected and how much was asked. The builders at the end fill those
 * fields for one kind of adapter each and leave the rest at their defaults, under which a service
 * does not answer.
 */
#include "support/scripted_video.h"

namespace vex::test {

int ScriptedVideo::videoMode() {
  ++modeReads;
  return mode;
}

bool ScriptedVideo::displayCombination(int& code) {
  ++displayCombinationCalls;
  if (!displayCombinationAnswers) {
    return false;
  }
  code = activeDisplayCode;
  return true;
}

bool ScriptedVideo::egaInformation(int& memoryCode, int& switchSetting) {
  ++egaInformationCalls;
  if (!egaAnswers) {
    return false;
  }
  memoryCode = egaMemoryCode;
  switchSetting = egaSwitchSetting;
  return true;
}

int ScriptedVideo::readPort(int port) {
  ++portReads;
  // Another port, or an empty script, reads 0 but still counts in portReads.
  if (port != 0x3BA || statusReads.empty()) {
    return 0;
  }
  const int value = statusReads[nextStatus_];
  // The index stops at the last value: {0x00, 0x80} reads as 0x00, 0x80, 0x80 and so on.
  if (nextStatus_ + 1 < statusReads.size()) {
    ++nextStatus_;
  }
  return value;
}

void ScriptedVideo::writePort(int port, int value) { portWrites.emplace_back(port, value); }

ScriptedVideo colourVga() {
  ScriptedVideo video;
  video.mode = 3;
  video.displayCombinationAnswers = true;
  video.activeDisplayCode = 0x08;
  return video;
}

ScriptedVideo plainMonochrome() {
  ScriptedVideo video;
  video.mode = 7;
  video.statusReads = {0x00};
  return video;
}

ScriptedVideo herculesCard(int modelBits) {
  ScriptedVideo video;
  video.mode = 7;
  // Retrace clear for a few reads, then set: the bit moves, and the model
  // bits stay in every read.
  video.statusReads = {modelBits, modelBits, modelBits, modelBits | 0x80};
  return video;
}

ScriptedVideo ega(int switchSetting, int memoryCode) {
  ScriptedVideo video;
  video.mode = 3;
  video.egaAnswers = true;
  video.egaMemoryCode = memoryCode;
  video.egaSwitchSetting = switchSetting;
  return video;
}

}  // namespace vex::test
