// Straight tilt-shift: the distance to the line A x + B y + C = 0 weights the picture against
// the mask, u_blendAlpha within u_radi, rising linearly to the picture alone over u_radiGra.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_linePA;
uniform float u_linePB;
uniform float u_linePC;
uniform float u_radi;
uniform float u_radiGra;
uniform float u_blendAlpha;

void main()
{
    float d = abs(u_linePA * v_texCoord.x + u_linePB * v_texCoord.y + u_linePC)
              / sqrt(u_linePA * u_linePA + u_linePB * u_linePB);
    float ramp = clamp((d - u_radi) / max(u_radiGra, 1.0e-6), 0.0, 1.0);
    float f = mix(u_blendAlpha, 1.0, ramp);
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    gl_FragColor = mix(m, vec4(c.rgb, f), f);
}
