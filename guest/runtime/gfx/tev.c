/*
 * Packs descriptions of TEV stages into BP registers. gfx_set_stages loads each stage's equations,
 * sources and warp flag, then tells the mode register how many stages run. Konst colours, TEV
 * registers, swap tables and the warp are loaded by functions of their own, and the stages refer
 * to them. Konst selections and swap tables lie in the same registers, so both are written as bit
 * fields.
 */
#include "runtime/gfx/tev.h"

#include "runtime/gfx/commands.h"

// The fourth value of the bias field, which TevBias leaves free, marks a comparison.
#define BIAS_COMPARE 3
#define ORDER_BITS 12
#define ORDER_TEXTURED 0x40
#define KONST_SELECT_BITS 10
#define KONST_COLOR(index) (12 + (index))
#define KONST_ALPHA(index) (28 + (index))
#define COLOR_IS_KONST 0x800000

// Indirect stage 0 through matrix 0, with all three offsets biased.
#define INDIRECT_WARP 0x270
#define INDIRECT_ONE 1024
#define INDIRECT_ELEMENT_MASK 0x7FF
// An exponent of 17, which scales by one, is spread over the first and the last column.
#define INDIRECT_EXPONENT_BIT 0x400000

// Fields left out are zero, so a, b and c are IN_ZERO and d alone passes through to PREVIOUS.
const TevStage STAGE_CHANNEL = {.color = {.d = IN_CHANNEL}, .alpha = {.d = IN_CHANNEL}};
const TevStage STAGE_TEXTURE = {.color = {.d = IN_TEXTURE}, .alpha = {.d = IN_TEXTURE}};
const TevStage STAGE_MODULATE = {.color = {.b = IN_TEXTURE, .c = IN_CHANNEL},
                                 .alpha = {.b = IN_TEXTURE, .c = IN_CHANNEL}};

// The hardware numbers the inputs the other way round, and has one alpha input for each pair.
static u32 color_input(TevInput input)
{
  return IN_PREVIOUS - input;
}

static u32 alpha_input(TevInput input)
{
  // Halving would turn IN_KONST into 14 / 2 = 7, the same as IN_ZERO, so it takes the 6 that
  // IN_ONE would give.
  return input == IN_KONST ? color_input(IN_ONE) / 2 : color_input(input) / 2;
}

static u32 operation(const TevCombiner* combiner)
{
  const u32 common = !combiner->unclamped << 19 | combiner->output << 22;
  if (combiner->comparison == NO_COMPARISON)
    return common | combiner->bias << 16 | combiner->subtract << 18 | combiner->scale << 20;

  // Greater or equal goes where subtract would be, and the choice of parts where scale would be:
  // GR_EQUAL becomes 3, which gives 1 and 1.
  const u32 comparison = combiner->comparison - R_GREATER;
  return common | BIAS_COMPARE << 16 | comparison % 2 << 18 | comparison / 2 << 20;
}

static bool reads_texture(const TevCombiner* combiner)
{
  const u32 inputs = 1 << combiner->a | 1 << combiner->b | 1 << combiner->c | 1 << combiner->d;
  return inputs & (1 << IN_TEXTURE | 1 << IN_TEXTURE_ALPHA);
}

static void set_combiners(u32 index, const TevStage* stage)
{
  const TevCombiner* const color = &stage->color;
  const TevCombiner* const alpha = &stage->alpha;
  gfx_load_bp(BP_STAGE_COMBINERS + 2 * index,
              operation(color) | color_input(color->a) << 12 | color_input(color->b) << 8 |
                  color_input(color->c) << 4 | color_input(color->d));
  gfx_load_bp(BP_STAGE_COMBINERS + 2 * index + 1,
              operation(alpha) | alpha_input(alpha->a) << 13 | alpha_input(alpha->b) << 10 |
                  alpha_input(alpha->c) << 7 | alpha_input(alpha->d) << 4 |
                  stage->texture_swap_table << 2 | stage->channel_swap_table);
}

// Two stages share each of these registers.
static void set_sources(u32 index, const TevStage* stage)
{
  const bool textured = reads_texture(&stage->color) || reads_texture(&stage->alpha);
  // Stages 2 and 3 take the low and the high half of the second register. One unit number selects
  // both the coordinate and the texture.
  gfx_load_bp_field(BP_STAGE_ORDERS + index / 2, index % 2 * ORDER_BITS, ORDER_BITS,
                    stage->channel << 7 | (textured ? ORDER_TEXTURED : 0) | stage->unit << 3 |
                        stage->unit);
  // The low four bits belong to gfx_set_swap_table. Stage 3 uses bits 14 to 23 of the second
  // register.
  gfx_load_bp_field(BP_KONST_SELECTS + index / 2, 4 + index % 2 * KONST_SELECT_BITS,
                    KONST_SELECT_BITS, KONST_ALPHA(stage->konst) << 5 | KONST_COLOR(stage->konst));
}

void gfx_set_stages(const TevStage* stages, u32 count)
{
  bool any_warped = false;
  for (u32 i = 0; i < count; ++i)
  {
    set_combiners(i, &stages[i]);
    set_sources(i, &stages[i]);
    gfx_load_bp(BP_STAGE_INDIRECTS + i, stages[i].warped ? INDIRECT_WARP : 0);
    any_warped |= stages[i].warped;
  }
  // The field holds the number of the last stage, so count must be at least 1.
  gfx_load_bp_field(BP_MODE, MODE_LAST_STAGE, count - 1);
  gfx_load_bp_field(BP_MODE, MODE_INDIRECT_STAGES, any_warped);
}

static void load_color(u32 index, Color color, u32 kind)
{
  // TEV registers and konst colours share these addresses, and only kind tells them apart.
  gfx_load_bp(BP_TEV_COLORS + 2 * index,
              kind | color_part(color, ALPHA_PART) << 12 | color_part(color, RED_PART));
  gfx_load_bp(BP_TEV_COLORS + 2 * index + 1,
              kind | color_part(color, GREEN_PART) << 12 | color_part(color, BLUE_PART));
}

void gfx_set_tev_register(TevRegister tev_register, Color color)
{
  load_color(tev_register, color, 0);
}

void gfx_set_konst(u32 index, Color color)
{
  load_color(index, color, COLOR_IS_KONST);
}

void gfx_set_swap_table(u32 table, ColorPart red, ColorPart green, ColorPart blue, ColorPart alpha)
{
  // Each table spans two registers: table 1 takes numbers 2 and 3.
  gfx_load_bp_field(BP_KONST_SELECTS + 2 * table, 0, 4, green << 2 | red);
  gfx_load_bp_field(BP_KONST_SELECTS + 2 * table + 1, 0, 4, alpha << 2 | blue);
}

static u32 indirect_element(float factor)
{
  // Eleven bits in two's complement: 0.5 becomes 512 and -0.5 becomes 0x600.
  return (s32)(factor * INDIRECT_ONE) & INDIRECT_ELEMENT_MASK;
}

void gfx_set_warp(u32 unit, float s_factor, float t_factor)
{
  // All warped stages share this lookup and this matrix, so a later call replaces the warp for all
  // of them.
  gfx_load_bp(BP_INDIRECT_REFERENCES, unit << 3 | unit);
  gfx_load_bp(BP_INDIRECT_MATRICES, INDIRECT_EXPONENT_BIT | indirect_element(s_factor));
  gfx_load_bp(BP_INDIRECT_MATRICES + 1, indirect_element(t_factor) << 11);
  gfx_load_bp(BP_INDIRECT_MATRICES + 2, INDIRECT_EXPONENT_BIT);
}
