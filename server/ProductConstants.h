#pragma once

// Product constants shared by nearly every component. The texts are plain character arrays so that
// tables built during static initialisation in other files may use them safely.

#include <map>
#include <string>

// Requester (user) name of every data-engine read of the components.
inline constexpr char DB_AUTH_USER[] = "zel.server";

// FPGA images in the boot folder: the encoder's (unit mode 2) and the decoder's (unit mode 1).
inline constexpr char FPGA_TRANSMIT_BITSTREAM[] = "lite_transmit.bit";
inline constexpr char FPGA_RECEIVE_BITSTREAM[] = "lite_receive.bit";

// Product id of the base edition; model discovery treats it as "K-TRV-4".
inline constexpr char PRODUCT_ID_LITE[] = "KORVALEN-LITE";

// Model names, first family. The seven K-TRV names are also product ids.
inline constexpr char MODEL_KTRV4[] = "K-TRV-4";
inline constexpr char MODEL_KTRV2[] = "K-TRV-2";
inline constexpr char MODEL_KTRV3_HDBT[] = "K-TRV-3-HDBT";
inline constexpr char MODEL_KTRV2D[] = "K-TRV-2D";
inline constexpr char MODEL_KTRV2E[] = "K-TRV-2E";
inline constexpr char MODEL_KTRV4D[] = "K-TRV-4D";
inline constexpr char MODEL_KTRV4E[] = "K-TRV-4E";
inline constexpr char MODEL_KMQ4K[] = "K-MQ-4K";
inline constexpr char MODEL_KMQ4KD[] = "K-MQ-4KD";
inline constexpr char MODEL_KMQ4KE[] = "K-MQ-4KE";
inline constexpr char MODEL_KMQJ4KD[] = "K-MQJ-4KD";
inline constexpr char MODEL_KMQJ4KE[] = "K-MQJ-4KE";
inline constexpr char MODEL_KMQ4K_HDBT[] = "K-MQ-4K-HDBT";

// A unit model text; where a short text is needed it becomes MODEL_TRANSCEIVER_SHORT.
inline constexpr char MODEL_TRANSCEIVER[] = "TRANSCEIVER";

// Model names, second family.
inline constexpr char MODEL_ZRX640N[] = "ZRX640-N";
inline constexpr char MODEL_ZRE620N[] = "ZRE620-N";
inline constexpr char MODEL_ZRD620N[] = "ZRD620-N";
inline constexpr char MODEL_ZRE620W[] = "ZRE620-W";
inline constexpr char MODEL_ZRD620W[] = "ZRD620-W";
inline constexpr char MODEL_ZRX630TS[] = "ZRX630-TS";

inline constexpr char MODEL_TRANSCEIVER_SHORT[] = "TR";

// Hardware board ids. The last two are separate constants with the same text.
inline constexpr char BOARD_ID_KTRV4[] = "0614";       // K-TRV-4, K-TRV-2, KORVALEN-LITE
inline constexpr char BOARD_ID_KTRV3_HDBT[] = "0700";  // K-TRV-3-HDBT
inline constexpr char BOARD_ID_KTRV2DE[] = "0728";     // K-TRV-2D, K-TRV-2E
inline constexpr char BOARD_ID_KTRV4DE[] = "0728";     // K-TRV-4D, K-TRV-4E

// The unit model published for a discovered model: map 1 with feature 5, else map 2 with feature 6.
// Both have the same keys; "K-TRV-2" is a key of neither.
inline const std::map<std::string, std::string> MODEL_ALIAS_MAP_1 = {
    {MODEL_KTRV4, MODEL_KMQ4K},   {MODEL_KTRV2D, MODEL_KMQJ4KD}, {MODEL_KTRV2E, MODEL_KMQJ4KE},
    {MODEL_KTRV4D, MODEL_KMQ4KD}, {MODEL_KTRV4E, MODEL_KMQ4KE},  {MODEL_KTRV3_HDBT, MODEL_KMQ4K_HDBT},
};
inline const std::map<std::string, std::string> MODEL_ALIAS_MAP_2 = {
    {MODEL_KTRV4, MODEL_ZRX640N},  {MODEL_KTRV2D, MODEL_ZRD620W}, {MODEL_KTRV2E, MODEL_ZRE620W},
    {MODEL_KTRV4D, MODEL_ZRD620N}, {MODEL_KTRV4E, MODEL_ZRE620N}, {MODEL_KTRV3_HDBT, MODEL_ZRX630TS},
};
