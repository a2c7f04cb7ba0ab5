// Three-cell lens grid: the left half is one tall cell (the central half-width strip of the
// picture), the right half two stacked cells (each the central half-width, half-height part).
// Cells are faded and framed by opaque black lines as in the regular lens grid.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_lwidth;
uniform float u_aspect;
uniform float u_time;

void main()
{
    float s = v_texCoord.x;
    float t = v_texCoord.y;
    // Columns and rows of the grid at this point: 2 x 1 on the left, 2 x 2 on the right.
    vec2 cells = s < 0.5 ? vec2(2.0, 1.0) : vec2(2.0, 2.0);
    vec2 source = vec2(0.5 + fract(cells.x * s) / cells.x - 0.5 / cells.x,
                       0.5 + fract(cells.y * t) / cells.y - 0.5 / cells.y);
    float fade = abs(2.0 * u_time - 1.0);
    vec4 colour = vec4(texture2D(s_texture, source).rgb * fade, 1.0);

    float dx = abs(floor(cells.x * s + 0.5 / cells.x) / cells.x - s);
    float dy = abs(floor(cells.y * t + 0.5 / cells.y) / cells.y - t);
    if (dx < u_lwidth * u_aspect || dy < u_lwidth) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
    }
    gl_FragColor = colour;
}
