/*
 * Gives default results to the board operations that a concrete class may leave alone, and guards
 * access to a board object that may be absent. What a default of 0 means depends on the
 * operation's result convention.
 */
#include "board/director.h"

#include <cstdio>
#include <cstdlib>

namespace dvr::board {

void CDirector::BoardTableSet(const UsbBoxTable&) {}
int CDirector::BoardStart() { return 1; }
void CDirector::BoardStop() {}
uint32_t CDirector::LiveVideoShape(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t CDirector::LiveVideoTransferON(uint32_t, uint32_t, uint32_t) { return 0; }
void CDirector::LiveVideoTransferOFF() {}
double CDirector::FrameStamp(uint32_t) const { return -1; }
int CDirector::OSDRAM_WRITEA(uint32_t) { return 0; }
int CDirector::OSDRAM_WRITEB(uint32_t, uint32_t, const char*) { return 0; }
int CDirector::OSDCOLOR_UPDATE(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int CDirector::OSDRAM_UPDATE(uint32_t, uint32_t) { return 0; }
int CDirector::TVOUT(uint32_t) { return 1; }
int CDirector::Reserved1(uint32_t) { return 0; }
int CDirector::Reserved2(uint32_t, uint32_t) { return 0; }
int CDirector::Reserved3(uint32_t, uint32_t) { return 0; }
// These getters ignore the stored geometry; a board class has to override them to report its own
// figures.
uint32_t CDirector::i_GetMAX_INPUT_ADC() const { return 1; }
uint32_t CDirector::i_GetMAX_CHANNEL() const { return 1; }
uint32_t CDirector::i_GetCHANNEL_PER_ADC() const { return 1; }
uint32_t CDirector::i_GetADC_COUNT() const { return 1; }
uint32_t CDirector::i_GetCHANNEL_PER_GROUP() const { return 1; }
uint32_t CDirector::i_GetSCHEDULE_CHANNEL() const { return 1; }

// operator-> comes through here too, so both forms print the stored reason and abort on a null
// object.
CDirector& DirectorRef::operator*() const {
  if (director_ == nullptr) {
    std::fprintf(stderr, "board object used without a board: %s\n", status_.message().c_str());
    std::abort();
  }
  return *director_;
}

}  // namespace dvr::board
