/*
 * Formats text and sends it character by character over EXI to a UART behind the boot ROM device.
 * print selects the device and sends the write command once, then keeps it selected until the
 * whole text is out, so the characters all belong to one transaction. The check functions report a
 * failure through print and end in exit, which prints the code and loops forever.
 */
#include "runtime/console.h"

#include <stdarg.h>

#include "runtime/exi.h"

enum
{
  ROM_CHANNEL = 0,
  ROM_DEVICE = 1,
  UART_ADDRESS = 0x800400,
};
// The top bit marks a write and the address starts at bit 6, so 0x800400 becomes 0xA0010000.
#define ROM_WRITE_COMMAND(address) (1u << 31 | (address) << 6)

// The UART ends a line at a carriage return.
static void put_char(char c)
{
  exi_write(ROM_CHANNEL, c == '\n' ? '\r' : c, 1);
}

static void put_number(u64 value, u32 base, bool negative, int width, char padding)
{
  // Enough for the largest u64 in base 10, which has twenty digits; base 16 needs sixteen.
  char digits[20];
  int count = 0;
  // The body runs once even for zero, which gives the digit 0. Digits come out lowest first, so
  // they are printed backwards below.
  do
  {
    digits[count++] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);

  // The sign goes before zeros but after spaces: -5 in a width of 4 is "-005" or "  -5".
  if (negative && padding == '0')
    put_char('-');
  for (; width > count + negative; --width)
    put_char(padding);
  if (negative && padding != '0')
    put_char('-');
  while (count > 0)
    put_char(digits[--count]);
}

// Prints one conversion, given the text after its '%', and returns where its letter stands.
static const char* put_conversion(const char* format, va_list* arguments)
{
  const char padding = *format == '0' ? '0' : ' ';
  int width = 0;
  for (; *format >= '0' && *format <= '9'; ++format)
    width = width * 10 + (*format - '0');
  const bool wide = format[0] == 'l' && format[1] == 'l';
  while (*format == 'l')
    ++format;

  switch (*format)
  {
  case 'c':
    put_char(va_arg(*arguments, int));
    break;
  case 's':
    for (const char* text = va_arg(*arguments, const char*); *text; ++text)
      put_char(*text);
    break;
  case 'd':
  {
    const s64 value = wide ? va_arg(*arguments, s64) : va_arg(*arguments, s32);
    // Negating after the cast also works for the lowest s64, which has no positive counterpart.
    put_number(value < 0 ? -(u64)value : (u64)value, 10, value < 0, width, padding);
    break;
  }
  case 'u':
  case 'x':
  case 'p':
    put_number(wide ? va_arg(*arguments, u64) : va_arg(*arguments, u32), *format == 'u' ? 10 : 16,
               false, width, padding);
    break;
  default:
    put_char(*format);
  }
  return format;
}

void print(const char* format, ...)
{
  exi_select(ROM_CHANNEL, ROM_DEVICE);
  exi_write(ROM_CHANNEL, ROM_WRITE_COMMAND(UART_ADDRESS), 4);

  va_list arguments;
  va_start(arguments, format);
  for (; *format; ++format)
  {
    // A '%' that ends the text is printed as it is. Otherwise the loop's own step moves past the
    // returned letter.
    if (format[0] == '%' && format[1] != '\0')
      format = put_conversion(format + 1, &arguments);
    else
      put_char(*format);
  }
  va_end(arguments);

  exi_deselect(ROM_CHANNEL);
}

void exit(int code)
{
  print("exit %d\n", code);
  for (;;)
  {
  }
}

void check_failed(const char* condition, int line)
{
  print("line %d: %s does not hold\n", line, condition);
  exit(1);
}

void check_equal(u32 actual, u32 expected, const char* expression, int line)
{
  if (actual == expected)
    return;
  print("line %d: %s is %08x, not %08x\n", line, expression, actual, expected);
  exit(1);
}
