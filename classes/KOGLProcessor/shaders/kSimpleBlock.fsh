// Lens grid: u_tx columns by u_ty rows, every cell showing the central 1/u_tx by 1/u_ty part
// of the picture at full scale, faded, with opaque black lines on every cell border (the outer
// edges included). Vertical lines are u_lwidth * u_aspect wide so that both directions look
// equally thick on a non-square picture.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;
uniform float u_lwidth;
uniform float u_aspect;
uniform float u_time;

void main()
{
    float s = v_texCoord.x;
    float t = v_texCoord.y;
    vec2 source = vec2(0.5 + fract(u_tx * s) / u_tx - 0.5 / u_tx,
                       0.5 + fract(u_ty * t) / u_ty - 0.5 / u_ty);
    float fade = abs(2.0 * u_time - 1.0);
    vec4 colour = vec4(texture2D(s_texture, source).rgb * fade, 1.0);

    float dx = abs(floor(u_tx * s + 0.5 / u_tx) / u_tx - s);
    float dy = abs(floor(u_ty * t + 0.5 / u_ty) / u_ty - t);
    if (dx < u_lwidth * u_aspect || dy < u_lwidth) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
    }
    gl_FragColor = colour;
}
