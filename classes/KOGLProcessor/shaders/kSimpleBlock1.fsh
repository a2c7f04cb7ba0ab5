// Lens grid over the whole picture: the picture once, faded, with the opaque black lines of a
// u_tx by u_ty grid drawn over it (vertical lines u_lwidth * u_aspect wide, horizontal ones
// u_lwidth).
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
    float fade = abs(2.0 * u_time - 1.0);
    vec4 colour = vec4(texture2D(s_texture, v_texCoord).rgb * fade, 1.0);

    float dx = abs(floor(u_tx * s + 0.5 / u_tx) / u_tx - s);
    float dy = abs(floor(u_ty * t + 0.5 / u_ty) / u_ty - t);
    if (dx < u_lwidth * u_aspect || dy < u_lwidth) {
        colour = vec4(0.0, 0.0, 0.0, 1.0);
    }
    gl_FragColor = colour;
}
