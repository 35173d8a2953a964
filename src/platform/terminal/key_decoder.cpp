#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace vex {

namespace {

// Longest parameter text kept; longer sequences are still read to their end,
// then swallowed.
constexpr std::size_t kMaxParams = 16;

bool isParamByte(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediateByte(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool isFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

// Digits and ';' only: the form of every key sequence. Private markers
// ("?", ">") and intermediates belong to replies and mouse reports.
bool plainParams(const std::string& params) {
  return std::all_of(params.begin(), params.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == ';'; });
}

// The first number of the parameters; -1 when there is none.
int firstParam(const std::string& params) {
  if (params.empty() || params[0] < '0' || params[0] > '9') return -1;
  int value = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    value = std::min(value * 10 + (c - '0'), 10000);
  }
  return value;
}

// The keys of "ESC [ n ~" (xterm, vt220, Linux console; rxvt also ends them
// with '^', '$' or '@' for Ctrl, Shift and both). 0 for an unknown n.
int tildeKey(int n) {
  switch (n) {
    case 1:  // Linux console and vt220 (Find)
    case 7:  // rxvt
      return keys::kHome;
    case 2:
      return keys::kInsert;
    case 3:
      return keys::kDelete;
    case 4:  // Linux console and vt220 (Select)
    case 8:  // rxvt
      return keys::kEnd;
    case 5:
      return keys::kPageUp;
    case 6:
      return keys::kPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:  // F1-F5; xterm sends only F5 this way
      return keys::kF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:  // F6-F10
      return keys::kF1 + 5 + (n - 17);
    case 23:
      return keys::kF11;
    case 24:
      return keys::kF12;
    default:
      return 0;
  }
}

// The keys that a final letter names in both CSI and SS3 forms, whatever the
// modifier parameters say. 0 for a letter that is no key of ours.
int letterKey(unsigned char final) {
  switch (final) {
    case 'A':
    case 'a':  // rxvt: Shift (CSI) or Ctrl (SS3)
      return keys::kUp;
    case 'B':
    case 'b':
      return keys::kDown;
    case 'C':
    case 'c':
      return keys::kRight;
    case 'D':
    case 'd':
      return keys::kLeft;
    case 'H':
      return keys::kHome;
    case 'F':
      return keys::kEnd;
    case 'P':
      return keys::kF1;
    case 'Q':
      return keys::kF1 + 1;
    case 'R':
      return keys::kF1 + 2;
    case 'S':
      return keys::kF1 + 3;
    default:
      return 0;
  }
}

}  // namespace

void KeyDecoder::push(unsigned char byte) {
  switch (state_) {
    case State::kGround:
      ground(byte);
      return;
    case State::kEscape:
    case State::kEscapeEscape:
      if (byte == '[' || byte == 'O') {
        // A second ESC before the sequence is Alt held down: still the key.
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        params_.clear();
        return;
      }
      if (byte == 27) {
        if (state_ == State::kEscapeEscape) emit(27);
        state_ = State::kEscapeEscape;
        return;
      }
      // ESC and a key is that key with Alt held; ESC ESC and a key is Alt+Esc
      // followed by the key.
      if (state_ == State::kEscapeEscape) emit(27);
      state_ = State::kGround;
      ground(byte);
      return;
    case State::kLinuxFunction:
      state_ = State::kGround;
      if (byte >= 'A' && byte <= 'E') emit(keys::kF1 + (byte - 'A'));
      return;
    case State::kCsi:
      if (params_.empty() && byte == '[') {
        state_ = State::kLinuxFunction;
        return;
      }
      // rxvt ends Shift+key sequences with '$', otherwise an intermediate byte.
      if (byte == '$' && !params_.empty() && plainParams(params_)) {
        finishCsi(byte);
        return;
      }
      if (isParamByte(byte) || isIntermediateByte(byte)) {
        if (params_.size() < kMaxParams) {
          params_ += static_cast<char>(byte);
        } else {
          params_[0] = '?';  // too long for any key: swallow it at its end
        }
        return;
      }
      if (isFinalByte(byte)) {
        finishCsi(byte);
        return;
      }
      // A control byte cuts the sequence off; it counts on its own.
      state_ = State::kGround;
      ground(byte);
      return;
    case State::kSs3:
      if (isParamByte(byte)) {
        if (params_.size() < kMaxParams) params_ += static_cast<char>(byte);
        return;
      }
      if (isFinalByte(byte)) {
        finishSs3(byte);
        return;
      }
      state_ = State::kGround;
      ground(byte);
      return;
  }
}

void KeyDecoder::ground(unsigned char byte) {
  if (byte == 27) {
    state_ = State::kEscape;
    return;
  }
  // The NUL byte (Ctrl+@) cannot be a key code of its own: 0 means no key.
  emit(byte == 0 ? keys::kCtrlAt : byte);
}

void KeyDecoder::finishCsi(unsigned char final) {
  state_ = State::kGround;
  if (!plainParams(params_)) return;
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    int key = tildeKey(firstParam(params_));
    if (key != 0) emit(key);
    return;
  }
  if (final == 'Z') {
    emit(keys::kShiftTab);
    return;
  }
  int key = letterKey(final);
  if (key != 0) emit(key);
}

void KeyDecoder::finishSs3(unsigned char final) {
  state_ = State::kGround;
  if (!plainParams(params_)) return;
  int key = letterKey(final);
  if (key != 0) emit(key);
}

int KeyDecoder::next() {
  if (keys_.empty()) return 0;
  int key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::expire() {
  switch (state_) {
    case State::kEscape:
    case State::kEscapeEscape:
      emit(27);
      break;
    case State::kGround:
    case State::kCsi:
    case State::kLinuxFunction:
    case State::kSs3:
      break;
  }
  state_ = State::kGround;
  params_.clear();
}

}  // namespace vex
