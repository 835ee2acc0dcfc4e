// Log-line form shared by both plug-ins.
//
// Every line goes to the Android log under one tag, and its text starts with
// the name of the routine that issues it and the source line of the logging
// statement, so a log alone tells which step of which decoder spoke.
#pragma once

#include <android/log.h>

#define ZUB_CAL_LOG_TAG "ZUB_CAL"

// Logs on behalf of a named routine; for helpers whose line must carry the
// caller's name (the status report).
#define ZUB_LOG_AS(prio, func, line, fmt, ...) \
    __android_log_print((prio), ZUB_CAL_LOG_TAG, "%s:%d " fmt, (func), (line), ##__VA_ARGS__)

#define ZUB_LOG(prio, fmt, ...) ZUB_LOG_AS(prio, __func__, __LINE__, fmt, ##__VA_ARGS__)

// Progress and decoded values.
#define ZUB_LOGI(fmt, ...) ZUB_LOG(ANDROID_LOG_INFO, fmt, ##__VA_ARGS__)
// Identifiers missing from the manufacturing tables, and nothing else.
#define ZUB_LOGW(fmt, ...) ZUB_LOG(ANDROID_LOG_WARN, fmt, ##__VA_ARGS__)
// Every failure.
#define ZUB_LOGE(fmt, ...) ZUB_LOG(ANDROID_LOG_ERROR, fmt, ##__VA_ARGS__)
