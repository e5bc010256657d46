#pragma once
// Exported functions of the A/D-D/A card library. The first argument of all
// but the first three is the card index. Results: 0 success, 256 the device
// could not be opened, 257 the card has no open device, 768 channel (or
// another index or value) out of range; other values as stated.
#include <cstdint>

#include "adc16lib/adda_driver.h"
#include "adc16lib/card.h"

namespace dvr::adda {
// The driver ADDA_Init opens cards through; null (the default) is a machine
// without the card driver, where no card is found. The caller keeps it alive
// while installed. Takes effect at the next ADDA_Init.
void UseAddaDriver(AddaDriver* driver);
}  // namespace dvr::adda

extern "C" {
uint32_t ADDA_Init();
uint32_t ADDA_End();
uint32_t ADDA_GetMaxCards();
uint32_t ADDA_GetMaxChannels(uint32_t card);
int32_t ADDA_GetID(uint32_t card);
uint32_t ADDA_WriteReg(uint32_t card, uint32_t offset, uint32_t value);
uint32_t ADDA_ReadReg(uint32_t card, uint32_t offset, uint32_t* value);
uint32_t ADDA_InIrqSet(uint32_t card, uint32_t a, uint32_t b);
uint32_t ADDA_InRead(uint32_t card, uint32_t* value);
uint32_t ADDA_InReadOvl(uint32_t card, uint32_t* value1, uint32_t* value2);
uint32_t ADDA_CancelReadOvl(uint32_t card);
uint32_t ADDA_OutWrite(uint32_t card, uint32_t value);
uint32_t ADDA_GetDacBuf(uint32_t card, uint32_t channel, uint8_t** address);
uint32_t ADDA_DmaDacStart(uint32_t card, uint32_t channel, uint32_t size, uint32_t rate);
uint32_t ADDA_DmaDacVol(uint32_t card, uint32_t channel, uint32_t attenuation);
uint32_t ADDA_DmaDacStop(uint32_t card, uint32_t channel);
uint32_t ADDA_GetDmaDacPosOvl(uint32_t card, uint32_t channel, uint32_t* position);
uint32_t ADDA_CancelGetDmaDacPos(uint32_t card, uint32_t channel);
uint32_t ADDA_GetAdcBuf(uint32_t card, uint32_t channel, uint8_t** address);
uint32_t ADDA_DmaAdcStart(uint32_t card, uint32_t channel, uint32_t size, uint32_t rate);
uint32_t ADDA_DmaAdcVol(uint32_t card, uint32_t channel, uint32_t gain);
uint32_t ADDA_DmaAdcStop(uint32_t card, uint32_t channel);
uint32_t ADDA_AdcStart(uint32_t card, uint32_t channel, uint32_t rate);
uint32_t ADDA_AdcStop(uint32_t card, uint32_t channel);
uint32_t ADDA_GetDmaAdcPosOvl(uint32_t card, uint32_t channel, uint32_t* position);
uint32_t ADDA_CancelGetDmaAdcPos(uint32_t card, uint32_t channel);
uint32_t ADDA_MonitorVol(uint32_t card, uint32_t input, uint32_t volume);
uint32_t ADDA_MonitorMode(uint32_t card, uint32_t flag);
uint32_t ADDA_GetAdcPeak(uint32_t card, uint32_t channel, uint32_t* value);
uint32_t ADDA_PutDac(uint32_t card, uint32_t channel, uint32_t value);
uint32_t ADDA_GetAdc(uint32_t card, uint32_t channel, uint16_t* value);
uint32_t ADDA_ReqReadAdc(uint32_t card, uint32_t channel, uint16_t* value);
uint32_t ADDA_ReqAdc(uint32_t card, uint32_t bits);
uint32_t ADDA_IsAdcEnded(uint32_t card, uint32_t channel);
uint32_t ADDA_ReadAdc(uint32_t card, uint32_t channel, uint16_t* value);
uint32_t ADDA_SetAdcSingleMode(uint32_t card, uint32_t mask);
uint32_t ADDA_SetAdcSigned(uint32_t card, uint32_t mask);
uint32_t ADDA_SetDacSigned(uint32_t card, uint32_t mask);
uint32_t ADDA_SetRpt(uint32_t card, dvr::adda::CProgressReporter* reporter);
uint32_t ADDA_Prog(uint32_t card, const char* file_name);
uint32_t ADDA_SetTrgSrc(uint32_t card, uint32_t index, uint32_t source);
uint32_t ADDA_SetPosIrqEnable(uint32_t card, uint32_t value);
uint32_t ADDA_GetPosition(uint32_t card, uint32_t index);
uint32_t ADDA_GetPosStatus(uint32_t card);
uint32_t ADDA_ClrPosStatus(uint32_t card, uint32_t value);
uint32_t ADDA_SetAnalogPara(uint32_t card, uint32_t a, uint32_t b, uint32_t c);
uint32_t ADDA_GetAnalogTrgStatus(uint32_t card);
uint32_t ADDA_ClrAnalogTrg(uint32_t card, uint32_t value);
uint32_t ADDA_SetDigitalPara(uint32_t card, uint32_t a, uint32_t b);
uint32_t ADDA_GetDigitalTrgStatus(uint32_t card);
uint32_t ADDA_ClrDigitalTrg(uint32_t card, uint32_t value);
uint32_t ADDA_SetCounterPara(uint32_t card, uint32_t a, uint32_t b, uint32_t c);
uint32_t ADDA_SetCounterIrqMode(uint32_t card, uint32_t flag);
uint32_t ADDA_GetCounterStatus(uint32_t card);
uint32_t ADDA_AckCounterStatus(uint32_t card, uint32_t value);
uint32_t ADDA_GetEncoderValue(uint32_t card);
uint32_t ADDA_GetPositionOvl(uint32_t card, uint32_t index, uint32_t* value);
uint32_t ADDA_CancelGetPositionOvl(uint32_t card, uint32_t index);
uint32_t ADDA_WaitCountOvl(uint32_t card);
uint32_t ADDA_CancelWaitCountOvl(uint32_t card);
}
