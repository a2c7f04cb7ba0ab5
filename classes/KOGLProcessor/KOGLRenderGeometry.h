#pragma once

#include <GLES2/gl2.h>

// The shared quad geometry of the renderer: a cube of six faces, four vertices and two triangles
// each. Every quad draw draws all 36 indices. With identity matrices only face 0 covers the
// viewport (the faces at z = -2 lie outside the clip volume and the side faces are edge-on), and
// face 0 puts texture coordinate (0, 0) at the lower left corner of the viewport; zooming and
// mirroring through the model-view matrix keep the other faces out of sight.

// clang-format off
// x, y, z, u, v per vertex: 24 vertices, 480 bytes.
inline constexpr GLfloat Vertices[24 * 5] = {
    // face 0: the visible quad at z = 0
     1, -1,  0,  1, 0,    1,  1,  0,  1, 1,   -1,  1,  0,  0, 1,   -1, -1,  0,  0, 0,
    // face 1: z = -2
     1,  1, -2,  1, 0,   -1, -1, -2,  1, 1,    1, -1, -2,  0, 1,   -1,  1, -2,  0, 0,
    // face 2: x = -1
    -1, -1,  0,  1, 0,   -1,  1,  0,  1, 1,   -1,  1, -2,  0, 1,   -1, -1, -2,  0, 0,
    // face 3: x = 1
     1, -1, -2,  1, 0,    1,  1, -2,  1, 1,    1,  1,  0,  0, 1,    1, -1,  0,  0, 0,
    // face 4: y = 1
     1,  1,  0,  1, 0,    1,  1, -2,  1, 1,   -1,  1, -2,  0, 1,   -1,  1,  0,  0, 0,
    // face 5: y = -1
     1, -1, -2,  1, 0,    1, -1,  0,  1, 1,   -1, -1,  0,  0, 1,   -1, -1, -2,  0, 0,
};

// 36 unsigned 16-bit indices, 72 bytes. Face 1's second triangle is (4, 5, 7) as the table has
// always had it; the face is never visible.
inline constexpr GLushort Indices[36] = {
     0,  1,  2,    2,  3,  0,
     4,  5,  6,    4,  5,  7,
     8,  9, 10,   10, 11,  8,
    12, 13, 14,   14, 15, 12,
    16, 17, 18,   18, 19, 16,
    20, 21, 22,   22, 23, 20,
};
// clang-format on

static_assert(sizeof Vertices == 480);
static_assert(sizeof Indices == 72);
