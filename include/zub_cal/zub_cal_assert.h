/*
 * Compile-time checks usable from C99 and C++.
 *
 * C99 has no _Static_assert, so the C branch declares an array type whose size
 * turns negative when the condition fails. Each check carries its own name so
 * that two checks never declare the same typedef.
 */
#ifndef ZUB_CAL_ZUB_CAL_ASSERT_H
#define ZUB_CAL_ZUB_CAL_ASSERT_H

#ifdef __cplusplus
#define ZUB_CAL_STATIC_ASSERT(name, cond) static_assert((cond), #name)
#else
#define ZUB_CAL_STATIC_ASSERT(name, cond) typedef char zub_cal_static_assert_##name[(cond) ? 1 : -1]
#endif

#endif /* ZUB_CAL_ZUB_CAL_ASSERT_H */
